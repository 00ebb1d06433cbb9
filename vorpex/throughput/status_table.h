// Access to the stream status table and the stop flag. The flag of a record
// and the stop byte are polled by one side while the other side (another
// process or thread) writes them, so they are only touched atomically; the
// result fields are read by the driver after the stream was reaped or joined.
#pragma once

#include <atomic>
#include <cstdint>

#include "throughput/throughput.h"

inline int64_t load_stream_flag(const child_stats *record) {
  return std::atomic_ref<int64_t>(const_cast<child_stats *>(record)->flag)
      .load(std::memory_order_acquire);
}

inline void store_stream_flag(child_stats *record, int64_t state) {
  std::atomic_ref<int64_t>(record->flag).store(state, std::memory_order_release);
}

// The stop byte carries no data with it: relaxed order is enough, and it
// keeps the per-record check a plain load.
inline bool stop_raised() {
  return std::atomic_ref<char>(*stop_flag).load(std::memory_order_relaxed) != 0;
}

inline char stop_value() {
  return std::atomic_ref<char>(*stop_flag).load(std::memory_order_relaxed);
}

inline void raise_stop() { std::atomic_ref<char>(*stop_flag).store(1, std::memory_order_relaxed); }

// What a cluster posts into the table: a master the flag and the results its
// clients report, a client the stop value its master orders.
inline void post_stream_flag(int64_t slot, int64_t state) {
  store_stream_flag(&shmaddr[slot], state);
}

inline void post_stream_result(int64_t slot, float throughput, float actual, float cputime,
                               float walltime, int64_t state) {
  child_stats *record = &shmaddr[slot];
  record->actual = actual;
  record->throughput = throughput;
  record->cputime = cputime;
  record->walltime = walltime;
  store_stream_flag(record, state);
}

inline void post_stop(char value) {
  std::atomic_ref<char>(*stop_flag).store(value, std::memory_order_relaxed);
}

inline void clear_stop() { std::atomic_ref<char>(*stop_flag).store(0, std::memory_order_relaxed); }
