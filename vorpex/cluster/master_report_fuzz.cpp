// Fuzz target for the master_report decoder. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/wire.cpp vorpex/cluster/master_report_fuzz.cpp -o master_report_fuzz
//   ./master_report_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cluster/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  master_report decoded;
  const char *bad = nullptr;
  if (size != MASTER_REPORT_BYTES &&
      decode_master_report(reinterpret_cast<const char *>(data), size, &decoded, &bad))
    __builtin_trap();
  // The input as one record: cut or filled with zero bytes.
  char in[MASTER_REPORT_BYTES] = {};
  memcpy(in, data, size < sizeof in ? size : sizeof in);
  if (!decode_master_report(in, sizeof in, &decoded, &bad)) {
    if (bad == nullptr) __builtin_trap();
    return 0;
  }
  // Whatever decodes encodes again and decodes to the same values.
  char again[MASTER_REPORT_BYTES];
  if (!encode_master_report(decoded, again, &bad)) return 0;
  master_report twice;
  if (!decode_master_report(again, sizeof again, &twice, &bad)) __builtin_trap();
  char third[MASTER_REPORT_BYTES];
  if (!encode_master_report(twice, third, &bad) || memcmp(again, third, sizeof again) != 0)
    __builtin_trap();
  return 0;
}
