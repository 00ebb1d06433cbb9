// Stand-in for the high-resolution performance counter that both programs
// take their wall clock from: a monotonic count of ticks and its frequency.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Ticks per second of query_performance_counter(): the counter is in nanoseconds.
inline constexpr int64_t performance_frequency = 1000000000;

// One monotonic clock read (served by the vDSO, no system call). The 64-bit
// count is used whole; it never wraps in the life of a machine.
inline int64_t query_performance_counter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * performance_frequency + now.tv_nsec;
}

inline int64_t query_performance_frequency() { return performance_frequency; }

}  // namespace platform
