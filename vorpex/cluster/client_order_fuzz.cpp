// Fuzz target for the client_order decoder. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/wire.cpp vorpex/cluster/client_order_fuzz.cpp -o client_order_fuzz
//   ./client_order_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>

#include "cluster/round_trip_fuzz.h"
#include "cluster/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_round_trip<client_order, CLIENT_ORDER_BYTES>(data, size, encode_client_order,
                                                           decode_client_order);
}
