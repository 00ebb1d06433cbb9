// Fuzz target for the master_report decoder. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/wire.cpp vorpex/cluster/master_report_fuzz.cpp -o master_report_fuzz
//   ./master_report_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>

#include "cluster/round_trip_fuzz.h"
#include "cluster/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_round_trip<master_report, MASTER_REPORT_BYTES>(data, size, encode_master_report,
                                                             decode_master_report);
}
