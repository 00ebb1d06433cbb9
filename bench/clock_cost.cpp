// clock_cost: nanoseconds per time_so_far() call, next to one bare read of
// the performance counter it is built on.
//   clock_cost [CALLS]
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "clock/clock.h"
#include "floor.h"

namespace {

constexpr int64_t default_calls = 20000000;

// The sums keep the calls from being optimised away.
volatile double seconds_sink;
volatile int64_t ticks_sink;

double ns_per_call(int64_t ticks, int64_t calls) {
  return bench::ticks_to_seconds(ticks) * 1e9 / double(calls);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t calls = argc > 1 ? atoll(argv[1]) : default_calls;
  if (calls <= 0) {
    fprintf(stderr, "usage: clock_cost [CALLS]\n");
    return 2;
  }
  double seconds = 0;
  int64_t start = bench::ticks_now();
  for (int64_t i = 0; i < calls; i++) seconds += time_so_far();
  const int64_t clock_ticks = bench::ticks_now() - start;
  seconds_sink = seconds;

  int64_t ticks = 0;
  start = bench::ticks_now();
  for (int64_t i = 0; i < calls; i++) ticks += platform::query_performance_counter();
  const int64_t counter_ticks = bench::ticks_now() - start;
  ticks_sink = ticks;

  bench::print_rate("time_so_far_ns", ns_per_call(clock_ticks, calls));
  bench::print_rate("counter_ns", ns_per_call(counter_ticks, calls));
  return 0;
}
