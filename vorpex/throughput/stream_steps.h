// What one stream of a throughput phase keeps for its lifetime, and the steps
// every workload shares: naming, opening, the barrier, the timing and the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "patterns/patterns.h"
#include "single/record_file.h"
#include "throughput/status_table.h"
#include "throughput/throughput.h"

// The stream's file (descriptor, handle, mapping) and its own record size
// and file size: telemetry changes them per stream.
struct stream : record_file {
  int64_t slot;
  child_stats *record;     // the slot's status record
  char *buf;               // the stream's data buffer
  char name[MAXNAMESIZE];  // the stream's file
  int64_t record_count;
  int open_flags;  // for reopening after a timed close
  FILE *latency;   // -Q
  FILE *log;       // -+T
  const char *log_end_label;
  FILE *traj;           // telemetry replayed by this stream
  float compute_delay;  // seconds before each record
  double compute_sum;   // seconds spent in compute delays
  double start;         // clock start of the measurement
  double wall_start;    // -+u
  double cpu_start;     // -+u
  int64_t kb_counted;
  // Records done in the measurement: the slot's count in the progress
  // table, where the status line reads it.
  int64_t *records_done;
  bool stopped;        // a writer saw the stop flag and recorded its result
  bool ready;          // the stream has announced ready
  uint64_t *order;     // record order of the random members
  record_check check;  // how a reader checks its records
};

inline constexpr int64_t BYTES_PER_KB = 1024;

// Slot, buffer, record size and count, file size. With telemetry the size
// and count come from the write (writer) or read (reader) file.
void stream_setup(stream &s, int slot_argument, bool write_traj, bool read_traj);
// The file name; shared-file mode makes every stream use slot 0's name.
void name_stream_file(stream &s, bool shared_rule);
// Opens the descriptor (or platform handle); false on failure, errno set.
bool open_stream_file(stream &s, int flags, int mode);
bool reopen_stream_file(stream &s);
void close_stream_file(stream &s);
// Moves the file position; false on failure.
bool seek_stream(stream &s, int64_t offset, int whence);
// The next telemetry entry (number `entry`): its size becomes the record
// size, the file moves to its offset, which is returned. An entry that does
// not fit the buffer or the mapping ends the stream.
int64_t next_traj_record(stream &s, int64_t entry);

// Per-stream latency file (pattern "Child_%d_..."), with its header line.
void open_stream_latency(stream &s, const char *name_pattern, const char *header);
void open_stream_latency(stream &s, const char *name_pattern);
void open_stream_log(stream &s, const char *start_label, const char *end_label);
void write_stream_latency(stream &s, int64_t offset, double transfer_start, int64_t bytes);
void close_stream_extras(stream &s);

// The same with the results zeroed before and the counters cleared after.
void wait_at_barrier(stream &s);
// CPU seconds of the stream: its thread's with -T, else its process's.
double stream_cputime();
void start_clock(stream &s);

// Seconds since the clock start, less the clock's resolution and, when asked,
// the compute delays; never below the resolution.
double stream_elapsed(const stream &s, bool less_compute);
void record_result(stream &s, double count, double elapsed);
// Counts one completed record, and its KB unless the stop flag came up
// meanwhile. The record size is positive: its KB are a shift.
inline void count_record(stream &s) {
  publish_records(s.records_done, published_records(s.records_done) + 1);
  if (!stop_raised()) s.kb_counted += int64_t(uint64_t(s.record_bytes) / BYTES_PER_KB);
}

void flush_stream_file(stream &s);  // msync of the map or fsync
void lock_whole_file(stream &s, bool reader);
void unlock_whole_file(stream &s, bool reader, const char *failure_line);

// CPU values, then the result is reported and the record goes idle.
void finish_stream(stream &s, int code);
// Removes the stream's file, unless -w: after a transfer or data error, and
// in the cleanup phase.
void remove_stream_file(const stream &s);
// A failed move of the file position: the error for the master, perror, the status.
[[noreturn]] void seek_failed(stream &s, int status);

// ---- The stream's side of its host (stream_side.cpp), twin of the launch:
// each step as a process, a thread or a cluster client's stream takes it. ----
// Announces ready and waits for the release.
void wait_for_release(stream &s);
// Raises the stop flag for every stream of the phase.
void raise_stop_flag();
// The stream's result, reported where the driver reads it (a cluster client
// tells its master the phase's code); then the record goes idle.
void report_stream_result(stream &s, int code);
// Ends the stream's process or thread; returns only in a cluster client.
int end_stream(stream &s);
// A fatal error: the stream ends with the status (in thread mode the whole
// run ends, cleaned up as an interrupt would).
[[noreturn]] void fail_stream(stream &s, int status);
// Tells a cluster master about an error before a stream gives up.
void report_client_error();

// Streams of one process start their records at different cache offsets.
void shift_buffer(stream &s);
// The random members' record order; without memory for the table they draw
// each record number as they go.
void build_stream_order(stream &s);
int64_t random_record(const stream &s, int64_t i, bool writer);

void close_file_and_map(stream &s);
// The untimed end of a stream's file: a writer's data reaches the disk first.
void final_close(stream &s, bool writer);
// KB counted, or operations: records done or whole records of the KB counted.
double stream_count(const stream &s, bool ops_by_records);
// The end of the rewriter and the readers: unlock, flush and close when timed,
// the result, the stop flag, then the untimed close.
int end_after_timing(stream &s, bool reader, bool ops_by_records, int code,
                     const char *unlock_failure_line);
