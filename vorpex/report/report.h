// Result tables, the heading of the result rows, the per-test text reports,
// the throughput report, and where they land in the worksheet.
#pragma once

#include <cstdint>

#include "base/exit_status.h"
#include "base/settings.h"

inline constexpr int MAX_X = 100;  // values per result row
inline constexpr int MAX_Y = 512;  // result rows

// CPU accounting of one measured pass.
struct runtime_entry {
  float walltime;  // seconds
  float cputime;   // seconds
  float cpuutil;   // percent
};

// Runtime state: the result tables, their cursors and the open worksheet.
// Cell [x][y]: value number x of result row y (single-stream runs): 0 file
// size KB, 1 record size KB, then the tests' rates in the run's unit.
inline int64_t report_array[MAX_X][MAX_Y];
inline runtime_entry runtimes[MAX_X][MAX_Y];
// Cell [x][y]: throughput report line x in run y.
inline double report_darray[MAX_X][MAXSTREAMS];

inline short current_x = 0;  // next value within the current row
inline short current_y = 0;  // current row; the callers advance it
inline int64_t max_x = 0;    // largest value index + 1 stored in any row
inline int64_t max_y = 0;    // largest row index that holds a value

// Next worksheet cell and the open worksheet.
inline int bif_row = 0;
inline int bif_column = 0;
inline int bif_fd = -1;

// Names of the throughput report lines, written by the throughput driver.
inline constexpr int TOUTPUT_LINES = 20;
inline constexpr int TOUTPUT_NAME_SIZE = 20;
inline char toutput[TOUTPUT_LINES][TOUTPUT_NAME_SIZE];
inline int toutputindex = 0;  // index of the last line of a run
inline constexpr int THROUGHPUT_TEST_NAMES = 12;
inline constexpr const char *throughput_tests[THROUGHPUT_TEST_NAMES] = {
    "Initial write", "Rewrite",        "Read",         "Re-read", "Reverse Read", "Stride read",
    "Random read",   "Mixed workload", "Random write", "Pwrite",  "Pread",        ""};

void store_value(int64_t value);
// Stores the pass's CPU accounting at the cursor without moving it: called
// just before the store_value of the same pass.
void store_times(double walltime, double cputime);
void print_header();
void dump_report(int who);
void dump_times(int who);
// All reports (text and, with -b, the worksheet), then the CPU reports.
void dump_excel();
void dump_cputimes();

void store_dvalue(double value);
int dump_throughput();
void dump_throughput_cpu();
