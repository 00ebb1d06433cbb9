// The body the fuzz targets of the two cluster messages share: a record of
// the wrong length never decodes, a failed decode names its field, and what
// decodes encodes again to bytes that decode and encode to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Record, size_t Bytes>
using record_encoder = bool (*)(const Record &, char (&)[Bytes], const char **);
template <class Record>
using record_decoder = bool (*)(const char *, size_t, Record *, const char **);

template <class Record, size_t Bytes>
int fuzz_round_trip(const uint8_t *data, size_t size, record_encoder<Record, Bytes> encode,
                    record_decoder<Record> decode) {
  Record decoded;
  const char *bad = nullptr;
  if (size != Bytes && decode(reinterpret_cast<const char *>(data), size, &decoded, &bad))
    __builtin_trap();
  // The input as one record: cut or filled with zero bytes.
  char in[Bytes] = {};
  memcpy(in, data, size < sizeof in ? size : sizeof in);
  if (!decode(in, sizeof in, &decoded, &bad)) {
    if (bad == nullptr) __builtin_trap();
    return 0;
  }
  char again[Bytes];
  if (!encode(decoded, again, &bad)) return 0;
  Record twice;
  if (!decode(again, sizeof again, &twice, &bad)) __builtin_trap();
  char third[Bytes];
  if (!encode(twice, third, &bad) || memcmp(again, third, sizeof again) != 0) __builtin_trap();
  return 0;
}
