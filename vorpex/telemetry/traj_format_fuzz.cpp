// Fuzz target for the telemetry line parser. .ci/fuzz builds it with clang
// (cmake -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined)
// and runs it for a bounded time: build-fuzz/traj_format_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "telemetry/traj_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A line as the reader hands it over: at most the buffer, NUL-terminated.
  char line[TRAJ_LINE_BUFFER];
  const size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
  memcpy(line, data, length);
  line[length] = '\0';
  if (traj_line_skipped(line)) return 0;
  const int fields = traj_field_count(line);
  if (fields < 1) __builtin_trap();
  for (int wanted : {TRAJ_FIELDS_WITHOUT_DELAY, TRAJ_FIELDS_WITH_DELAY}) {
    traj_entry entry;
    const int scanned = scan_traj_entry(line, wanted, &entry);
    if (scanned < TRAJ_SCAN_NOTHING || scanned > wanted) __builtin_trap();
    traj_extent(entry);
  }
  return 0;
}
