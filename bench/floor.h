// The floor: each workload reduced to the system calls it makes, timed with
// the clock both benchmarks read, so that what is left of their figures
// above this is their own overhead.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/perf_counter.h"

namespace bench {

inline constexpr double bytes_per_kb = 1024.0;

inline int64_t ticks_now() { return platform::query_performance_counter(); }

inline double ticks_to_seconds(int64_t ticks) {
  return double(ticks) / double(platform::query_performance_frequency());
}

// One result line: a workload name and its rate, for bench/compare to read.
inline void print_rate(const char* workload, double rate) { printf("%s %.3f\n", workload, rate); }

[[noreturn]] void fail(const char* what, const char* path);

struct file_row {
  const char* path;        // the test file
  int64_t file_kb;         // file size, KB
  int64_t record_bytes;    // bytes per read or write call
  int64_t stride_records;  // distance between records of the stride read
  char* buffer;            // at least one record, aligned like vorpex's work buffer
};

// Write, rewrite, read, re-read, random read and write, backward read, record
// rewrite, stride read and the buffered-stream write, rewrite, read and
// re-read, in the order of one row; prints KB/s of each.
void run_file_row(const file_row& row);

// One pass of the metadata tree of force factor X in the current directory;
// prints the average rate of each operation in operations per second.
void run_tree_pass(int X, int file_bytes);

}  // namespace bench
