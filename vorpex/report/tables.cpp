// The cell tables and their cursor. A store outside a table ends the run
// before anything is written there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "report/report.h"

namespace {

// Does not return, so the callers can index the tables right after their checks.
[[noreturn]] void table_full(const char *what, int status) {
  printf("\n%s too small\n", what);
  exit(status);
}

// Keeps the single-stream cursor inside report_array and runtimes.
void check_cell() {
  // The row is tested first: with both indexes out of range the run ends with the MAX_Y status.
  if (current_y < 0 || current_y >= MAX_Y) table_full("MAX_Y", EXIT_REPORT_MAX_Y);
  if (current_x < 0 || current_x >= MAX_X) table_full("MAX_X", EXIT_REPORT_MAX_X);
}

void advance_cursor() {
  ++current_x;
  // max_x is a count, taken after the increment, while max_y is a row index: a first value stored
  // at [0][3] gives max_x 1 and max_y 3.
  max_x = std::max<int64_t>(max_x, current_x);
  max_y = std::max<int64_t>(max_y, current_y);
}

}  // namespace

void store_value(int64_t value) {
  check_cell();
  report_array[current_x][current_y] = value;
  advance_cursor();
  // Index 98 brings max_x to 99 and passes. Index 99 is stored, but brings it to 100 and ends the
  // run here.
  if (max_x > MAX_X - 1) table_full("MAX_X", EXIT_REPORT_MAX_X);
}

void store_times(double walltime, double cputime) {
  check_cell();
  runtime_entry &entry = runtimes[current_x][current_y];
  entry.walltime = static_cast<float>(walltime);
  entry.cputime = static_cast<float>(cputime);
  entry.cpuutil = static_cast<float>(cpu_util(cputime, walltime));
}

void store_dvalue(double value) {
  // The second dimension of report_darray is MAXSTREAMS, not MAX_Y, so check_cell does not fit
  // here, though the cursor is the same one.
  if (current_y < 0 || current_y >= MAXSTREAMS) table_full("MAXSTREAMS", EXIT_REPORT_MAXSTREAMS);
  if (current_x < 0 || current_x >= MAX_X) table_full("MAX_X", EXIT_REPORT_THROUGHPUT_MAX_X);
  report_darray[current_x][current_y] = value;
  advance_cursor();
  if (max_x > MAX_X - 1) table_full("MAX_X", EXIT_REPORT_THROUGHPUT_MAX_X);
}
