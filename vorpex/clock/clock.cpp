#include "clock/clock.h"

#include <sys/resource.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "base/settings.h"
#include "clock/resolution.h"
#include "platform/perf_counter.h"

namespace {

constexpr double MICROSECONDS_PER_SECOND = 1000000.0;
constexpr double SECONDS_PER_MICROSECOND = 0.000001;
constexpr int RESOLUTION_SAMPLES = 10;
constexpr int RUSAGE_RESOLUTION_SAMPLES = 1;

}  // namespace

double counter_seconds(int64_t count, int64_t frequency) {
  return double(count / frequency) + double(count % frequency) / double(frequency);
}

double counter_microseconds(int64_t count, int64_t frequency) {
  return double(count / frequency) * MICROSECONDS_PER_SECOND +
         double(count % frequency) * MICROSECONDS_PER_SECOND / double(frequency);
}

double time_so_far() {
  return counter_seconds(platform::query_performance_counter(),
                         platform::query_performance_frequency());
}

double time_so_far1() {
  return counter_microseconds(platform::query_performance_counter(),
                              platform::query_performance_frequency());
}

void get_resolution() {
  // The first readings warm up the clock path and are not samples.
  time_so_far1();
  time_so_far1();
  int64_t spin = 0;
  const double best_us = smallest_clock_step(time_so_far1, RESOLUTION_SAMPLES, &spin);
  time_res = best_us / MICROSECONDS_PER_SECOND;
}

double cputime_so_far() {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    perror("getrusage");
    return 0;
  }
  const long whole_seconds = long(usage.ru_utime.tv_sec) + long(usage.ru_stime.tv_sec);
  const long microseconds = long(usage.ru_utime.tv_usec) + long(usage.ru_stime.tv_usec);
  return double(whole_seconds) + double(microseconds) * SECONDS_PER_MICROSECOND;
}

double thread_cputime_so_far() {
  timespec now;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
    perror("clock_gettime");
    return 0;
  }
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void get_rusage_resolution() {
  cputime_so_far();
  cputime_so_far();
  cputime_res = smallest_clock_step(cputime_so_far, RUSAGE_RESOLUTION_SAMPLES, &delay);
}

double utime_so_far() {
  tms ticks;
  times(&ticks);
  return double(uint32_t(ticks.tms_utime));
}

double stime_so_far() {
  tms ticks;
  times(&ticks);
  return double(uint32_t(ticks.tms_stime));
}

double clk_tck() { return double(sysconf(_SC_CLK_TCK)); }

double cpu_util(double cputime, double walltime) {
  if (walltime <= 0 || cputime <= 0) return 0;
  return 100.0 * cputime / walltime;
}
