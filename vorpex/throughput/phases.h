// The phases of a throughput run and the per-phase result lines.
#pragma once

#include <cstdint>

#include "throughput/throughput.h"

struct phase {
  int number;                // 1..9, 10 for the cleanup
  const char *monitor_name;  // argument of the monitor commands; nullptr: none
  const char *label;         // report line name; nullptr: none
  int cluster_code;          // test number sent to a cluster client
  stream_function workload;
  int process_start_status;   // exit status when a stream process cannot start
  int thread_start_status;    // exit status when a stream thread cannot start
  const char *children_line;  // "Children see" line (count, value, unit word)
  const char *parent_line;    // "Parent sees" line
};

// Sums, extremes and prints the streams' records of the phase and stores the
// phase's value for the report.
void report_phase(const phase &p, double total_time);
