// Throughput mode: the driver, the shared stream status table and barrier,
// and the stream workloads.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "base/memory.h"
#include "base/run_progress.h"
#include "base/settings.h"
#include "base/stream_identity.h"

// ---- Stream status table -------------------------------------------------
// A record's flag moves idle -> ready (stream), ready -> go (driver),
// go -> idle (stream, after its results are written).
enum stream_state : int64_t {
  STREAM_IDLE = 0,
  STREAM_READY = 1,
  STREAM_GO = 2,
};

struct child_stats {
  int64_t flag;      // stream_state; read and written atomically
  float walltime;    // seconds, only with -+u
  float cputime;     // CPU seconds, only with -+u
  float throughput;  // KB/s, or operations/s with -O
  float actual;      // KB, or operations with -O, counted before the stop
};

// The table, the streams' progress counts and the process-mode stop byte
// share one segment of this size: the table, then from PROGRESS_OFFSET one
// cache line per stream (base/run_progress.h), then the stop byte.
inline constexpr int64_t SHARED_SEGMENT_BYTES = 32768;
inline constexpr int64_t PROGRESS_OFFSET = 8192;
static_assert(sizeof(child_stats) * MAXSTREAMS <= PROGRESS_OFFSET,
              "the progress counts lie behind the table");
static_assert(PROGRESS_OFFSET % CACHE_LINE_BYTES == 0, "every count on a cache line of its own");
static_assert(PROGRESS_OFFSET + sizeof(stream_progress) * MAXSTREAMS + CACHE_LINE_BYTES <=
                  SHARED_SEGMENT_BYTES,
              "the stop byte lies behind the counts, on a cache line of its own");

// Runtime state of the run: the stream table, its segment and the stop flag.
inline child_stats *shmaddr = nullptr;     // base of the table, slot i at shmaddr[i]
inline child_stats *child_stat = nullptr;  // the record the driver is working on
inline int haveshm = 0;                    // the segment was obtained in this process
inline char stoptime = 0;                  // stop flag of thread mode
inline char *stop_flag = nullptr;          // the stop flag in use: 0 run on, 1 stop
// The streams' progress counts in the segment, slot i at [i].
inline stream_progress *progress_counts() {
  return reinterpret_cast<stream_progress *>(reinterpret_cast<char *>(shmaddr) + PROGRESS_OFFSET);
}
// The table in memory the run's streams share with the driver, the stop flag
// beside it (thread mode: stoptime), every record idle and the flag down.
void place_status_table();

// ---- Per-slot bookkeeping (runtime state) ----------------------------------
inline int64_t childids[MAXSTREAMS];      // process id, slot (threads) or client number
inline pthread_t p_childids[MAXSTREAMS];  // thread of each slot, thread mode
inline char *barray[MAXSTREAMS];          // data buffer of each slot, thread mode
inline char *dedup_scratch[MAXSTREAMS];   // thread mode with -+w: verification scratch

// (The stream's own identity, chid, is in base/stream_identity.h.)
inline int client_error = 0;  // last error number met by a cluster client

// ---- The driver ------------------------------------------------------------
int multi_throughput_test(int64_t min_streams, int64_t max_streams);
void throughput_test();
// The first process's streams, for the interrupt handler: ends every stream.
void kill_streams();

// Process and thread primitives of the driver.
using stream_function = int (*)(int slot);
int64_t mythread_create(stream_function fn, int64_t slot);  // the slot, or -1
int thread_join(int64_t slot);
[[noreturn]] void thread_exit();
void Kill(int64_t pid, int signal);
void start_monitor(const char *name);
void stop_monitor(const char *name);

// ---- Stream workloads: each takes its slot and ends its process or thread
// (it returns only in a cluster client). ---------------------------------------
// The workload's number: a cluster client is started with it and reports it back.
enum stream_code : int {
  CODE_WRITE = 1,
  CODE_REWRITE = 2,
  CODE_READ = 3,
  CODE_REREAD = 4,
  CODE_STRIDE_READ = 5,
  CODE_RANDOM_READ = 6,
  CODE_RANDOM_WRITE = 7,
  CODE_BACKWARD_READ = 8,
  CODE_MIXED = 9,  // started with only: the stream reports the member it runs
  CODE_CLEANUP = 12,
};
int thread_write_test(int slot);
int thread_rwrite_test(int slot);
int thread_read_test(int slot);
int thread_rread_test(int slot);
int thread_reverse_read_test(int slot);
int thread_stride_read_test(int slot);
int thread_ranread_test(int slot);
int thread_ranwrite_test(int slot);
int thread_mix_test(int slot);
int thread_cleanup_test(int slot);
void get_date(char *date_text);  // ctime text of now; room for 32 bytes
