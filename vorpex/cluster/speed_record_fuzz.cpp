// Fuzz target for the speed check's result record decoder. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/speed_record.cpp vorpex/cluster/speed_record_fuzz.cpp -o speed_record_fuzz
//   ./speed_record_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cluster/speed_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  speed_result decoded{};
  if (size != SPEED_RESULT_BYTES &&
      decode_speed_result(reinterpret_cast<const char *>(data), size, &decoded))
    __builtin_trap();
  // The input as one record: cut or filled with zero bytes.
  char in[SPEED_RESULT_BYTES] = {};
  memcpy(in, data, size < sizeof in ? size : sizeof in);
  if (!decode_speed_result(in, sizeof in, &decoded)) return 0;
  if (decoded.kilobytes < 0 || !(decoded.rate >= 0)) __builtin_trap();
  // Whatever decodes encodes again into a record that decodes, and from
  // there on encoding and decoding change nothing (six decimals may round
  // the first value).
  char again[SPEED_RESULT_BYTES];
  encode_speed_result(decoded, again);
  speed_result twice{};
  if (!decode_speed_result(again, sizeof again, &twice)) __builtin_trap();
  char third[SPEED_RESULT_BYTES];
  encode_speed_result(twice, third);
  if (memcmp(again, third, sizeof again) != 0) __builtin_trap();
  return 0;
}
