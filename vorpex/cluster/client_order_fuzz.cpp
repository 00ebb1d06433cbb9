// Fuzz target for the client_order decoder. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/wire.cpp vorpex/cluster/client_order_fuzz.cpp -o client_order_fuzz
//   ./client_order_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cluster/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  client_order decoded;
  const char *bad = nullptr;
  if (size != CLIENT_ORDER_BYTES &&
      decode_client_order(reinterpret_cast<const char *>(data), size, &decoded, &bad))
    __builtin_trap();
  // The input as one record: cut or filled with zero bytes.
  char in[CLIENT_ORDER_BYTES] = {};
  memcpy(in, data, size < sizeof in ? size : sizeof in);
  if (!decode_client_order(in, sizeof in, &decoded, &bad)) {
    if (bad == nullptr) __builtin_trap();
    return 0;
  }
  // Whatever decodes encodes again and decodes to the same values.
  char again[CLIENT_ORDER_BYTES];
  if (!encode_client_order(decoded, again, &bad)) return 0;
  client_order twice;
  if (!decode_client_order(again, sizeof again, &twice, &bad)) __builtin_trap();
  char third[CLIENT_ORDER_BYTES];
  if (!encode_client_order(twice, third, &bad) || memcmp(again, third, sizeof again) != 0)
    __builtin_trap();
  return 0;
}
