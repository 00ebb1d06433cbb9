// Mechanics every single-stream test shares around its timed passes: CPU
// accounting, the end of the timed interval, rates, storing and printing,
// buffer rotation, mapped-record flushes and the abort path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "single/record_file.h"
#include "single/single.h"

// Options that act on every record of a pass: without them a test's record
// loop is its transfer (and check) alone. Tested once per test, never per record.
inline bool no_per_record_options() { return !compute_flag && !multi_buffer && !purge; }
// The same for a descriptor's pass, where record locks and a mapping act too.
inline bool no_per_record_file_options() {
  return no_per_record_options() && !rlocking && !mmapflag;
}

struct cpu_account {
  double wall_start = 0;
  double cpu_start = 0;
  double walltime = 0;  // seconds
  double cputime = 0;   // seconds
};

// Both read the clocks only with cpuutilflag.
void cpu_begin(cpu_account *account);
// CPU seconds below the CPU clock's resolution count as 0; the wall time is
// never less than the CPU time.
void cpu_end(cpu_account *account);

// Seconds since start less the clock resolution and the compute delay spent.
// Below one microsecond the interval is taken as the clock resolution and the
// record length is remembered for the end-of-run warning.
double end_of_interval(double start, double compute_delay, int64_t record_length);

// What a pass's rate counts: operations with -O or -N, else bytes.
int64_t amount_of(int64_t operations, int64_t bytes);
// KB per second, operations per second (-O) or microseconds per operation (-N).
uint64_t pass_rate(double elapsed, int64_t amount);

// The pass's times (with cpuutilflag) and rate into the result store.
void store_pass(const cpu_account &account, uint64_t rate);

// The two passes of the write, read, random and buffered-stream tests.
inline constexpr int passes_max = 2;
struct pass_results {
  double elapsed[passes_max] = {0, 0};  // seconds
  cpu_account cpu[passes_max];
  uint64_t rate[passes_max] = {0, 0};
};
// Rates of the passes that ran (a pass not run rates 0, with times 0), stored
// in pass order and printed with the test's column formats.
void report_passes(pass_results *results, int passes, int64_t amount, const char *first_format,
                   const char *second_format);

// Tick counts at the start of a pass, for the latency summary of -Q.
struct latency_ticks {
  double user = 0;
  double system = 0;
};
latency_ticks latency_start();
void latency_summary(FILE *file, const latency_ticks &start, double starttime);

// Locks the record at the current position (read flag as mylockr); returns
// the position, to unlock the same range after the transfer.
int64_t lock_record_here(int fd, int rdwr, int64_t length);

// The end of a pass: the flush of -e and the close of -c inside the timing,
// the clock, then the untimed flush and close. Returns the elapsed seconds
// after the minimum-elapsed rule (with the file's record length). An
// unbuffered handle has nothing to flush and closes through the platform.
// With cpu, the CPU accounting ends right after the clock is read.
double finish_pass(record_file &file, double starttime, double compute_delay, bool writer,
                   cpu_account *cpu = nullptr);

// Next record buffer within the 16 MiB multi-buffer area; the offset is
// carried between records and passes.
char *rotate_buffer(int64_t *offset, int64_t record_length);

// The whole-file msync(MS_SYNC) of a mapped test file.
int sync_map(char *map, int64_t length);

// End of a pass on a descriptor (and its mapping with -B): the readers ignore
// the results of their flush and close, the writers abort on them.
void flush_quietly(const record_file &file);
void close_quietly(const record_file &file);
void flush_or_abort(const record_file &file);
void close_or_abort(const record_file &file);

// The per-record options of an option loop and what they carry between records.
struct record_options {
  int lock_fd = -1;            // the record locks of -L go on this descriptor, else none
  int lock_rdwr = 0;           // 1: a reader's lock (as mylockr)
  bool fill_each = false;      // every record is filled with its number
  bool fill_rotated = false;   // a buffer the -m rotation moves to is filled
  int64_t buffer_offset = 0;   // -m: the record buffer's offset within the area
  int64_t lock_offset = 0;     // where the current record's lock stands
  double compute_seconds = 0;  // the compute delays of -J spent in the pass
};

// Before a record moves: its lock, the compute delay, the next buffer of -m,
// the fill and the cache purge of -p, as the options ask. Returns the buffer
// the record moves through.
inline char *before_record(record_options &options, char *data, int64_t bytes, int64_t record) {
  if (rlocking && options.lock_fd >= 0)
    options.lock_offset = lock_record_here(options.lock_fd, options.lock_rdwr, bytes);
  if (compute_flag) options.compute_seconds += do_compute(compute_time);
  if (multi_buffer) data = rotate_buffer(&options.buffer_offset, bytes);
  if (options.fill_each || (multi_buffer && options.fill_rotated)) fill_record(data, bytes, record);
  if (purge) purgeit(data, bytes);
  return data;
}
// After it moved: the record's unlock.
inline void after_record(const record_options &options, int64_t bytes) {
  if (rlocking && options.lock_fd >= 0)
    mylockr(options.lock_fd, 0, options.lock_rdwr, options.lock_offset, bytes);
}

// The next entry (number `entry`) of a telemetry file in a pass: its size
// becomes the record size and the file moves to its offset. An entry that
// does not fit ends the run.
void replay_traj_entry(record_file &file, FILE *traj, int64_t entry);

// The single-stream tests end the run on such an entry, with the mapping of -B.
void check_traj_entry(int64_t entry, int64_t offset, int64_t size, int64_t mapped_offset,
                      int64_t mapped_bytes);

// Latency files of the write and read tests, opened on first use.
void open_write_latency_files();
void open_read_latency_files();

// A failed write, flush or close of a writing test: the common abort path
// (test file removed, reports printed), ending with EXIT_SINGLE_WRITE_FAILED.
[[noreturn]] void abort_run();
// A write that moved fewer bytes than the record: "Error writing block",
// perror for a failed call, then the common abort.
[[noreturn]] void write_error(int64_t block, int fd, ssize_t result);
// Prints perror for the call and aborts.
[[noreturn]] void abort_with(const char *call);
// perror, then exit with the test's status (the test file is kept).
[[noreturn]] void fail_with(const char *call, int status);

// Records that a pass's values are printed: unless silent, print and flush.
void print_rate(const char *format, uint64_t rate);
