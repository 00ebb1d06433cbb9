// Fuzz target for the client file's line reader. Build and run with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I vorpex \
//     vorpex/cluster/client_list.cpp vorpex/cluster/client_list_fuzz.cpp -o client_list_fuzz
//   ./client_list_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "cluster/cluster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A line as the reader hands it over: at most the buffer, NUL-terminated.
  char line[CLIENT_LINE_SIZE + 1];
  const size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
  memcpy(line, data, length);
  line[length] = '\0';
  client_ident entry;
  memset(&entry, 0x55, sizeof entry);
  const client_line kind = scan_client_line(line, &entry);
  // A field that does not fit ends the scan: the fields after it are not written.
  if (kind == client_line::comment || kind == client_line::field_too_long) return 0;
  for (const char *field : {entry.client_name, entry.workdir, entry.execute_path, entry.file_name})
    if (strchr(field, ' ') != nullptr) __builtin_trap();
  if (strnlen(entry.client_name, sizeof entry.client_name) == sizeof entry.client_name)
    __builtin_trap();
  if (kind == client_line::entry_with_file && entry.file_name[0] == '\0') __builtin_trap();
  return 0;
}
