// Offset/latency files of -Q: a header, one line per record, a summary per pass.
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/settings.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

constexpr int64_t bytes_per_kb = 1024;
constexpr double microseconds_per_second = 1000000.0;

// Each caller passes its own status, so the exit code alone tells which of the four files could
// not be opened.
FILE *open_or_exit(const char *name, int status) {
  FILE *file = open_latency_file(name);
  if (file == nullptr) {
    printf("Unable to open %s\n", name);
    exit(status);
  }
  return file;
}

}  // namespace

// Append mode: successive rows and runs accumulate in the same files.
FILE *open_latency_file(const char *name) {
  FILE *file = open_file_stream(name, "a", true);
  // Each open writes the header again, so a file that has gathered several runs shows one before
  // the rows of each run.
  if (file != nullptr) fputs(latency_header, file);
  return file;
}

void write_latency_line(FILE *file, int64_t offset_bytes, double latency_seconds,
                        int64_t transfer_bytes) {
  // Offsets print in whole KB, latencies in microseconds and sizes in plain bytes: offset 6144,
  // 0.00025 s and 4096 bytes give 6, 250 and 4096.
  fprintf(file, "%10.1lld %10.0f %10.1lld\n", static_cast<long long>(offset_bytes / bytes_per_kb),
          latency_seconds * microseconds_per_second, static_cast<long long>(transfer_bytes));
}

void write_latency_summary(FILE *file, double system_ticks, double user_ticks,
                           double wall_seconds) {
  // Ticks become seconds here: at 100 ticks per second, 250 ticks print as 2.500. The wall time is
  // in seconds already.
  fprintf(file, "\nSystem time %10.3f User time %10.3f Real %10.3f  (seconds)\n",
          system_ticks / sc_clk_tck, user_ticks / sc_clk_tck, wall_seconds);
}

void open_write_latency_files() {
  if (wol_opened) return;
  // Setting the flag ahead of the opens is sound because open_or_exit does not return on failure:
  // once this function has returned, both streams are open.
  wol_opened = 1;
  wqfd = open_or_exit("wol.dat", EXIT_LATENCY_WRITE_FILE);
  rwqfd = open_or_exit("rwol.dat", EXIT_LATENCY_REWRITE_FILE);
}

void open_read_latency_files() {
  if (rol_opened) return;
  rol_opened = 1;
  rqfd = open_or_exit("rol.dat", EXIT_LATENCY_READ_FILE);
  rrqfd = open_or_exit("rrol.dat", EXIT_LATENCY_REREAD_FILE);
}
