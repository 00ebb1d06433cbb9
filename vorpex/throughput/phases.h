// The phases of a throughput run and the per-phase result lines.
#pragma once

#include <cstdint>

#include "throughput/throughput.h"

enum phase_number : int {
  INITIAL_WRITE = 1,
  REWRITE = 2,
  READ = 3,
  REREAD = 4,
  BACKWARD_READ = 5,
  STRIDE_READ = 6,
  RANDOM_READ = 7,
  MIXED = 8,
  RANDOM_WRITE = 9,
  CLEANUP = 10,
};

struct phase {
  int number;                // phase_number
  const char *monitor_name;  // argument of the monitor commands; nullptr: none
  const char *label;         // report line name; nullptr: none
  int cluster_code;          // test number sent to a cluster client
  stream_function workload;
  int process_start_status;   // exit status when a stream process cannot start
  int thread_start_status;    // exit status when a stream thread cannot start
  const char *children_line;  // "Children see" line (count, value, unit word)
  const char *parent_line;    // "Parent sees" line
};

// The workload of the phase whose cluster code is the test number a client
// is started with; nullptr for none.
stream_function workload_of(int test_number);

// The phase's streams on the run's host: started, every one ready, released
// together and waited for. Seconds from the release to the end of the last.
// A cluster client does not return: its process becomes the master's stream.
double run_streams(const phase &p);
// The end of the phase on the host: a master closes its report channel and,
// after the pause, its connections to the clients.
void end_streams_phase(unsigned cluster_pause_seconds);

// Sums, extremes and prints the streams' records of the phase and stores the
// phase's value for the report.
void report_phase(const phase &p, double total_time);
