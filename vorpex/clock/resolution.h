// The step measurement shared by the wall-clock and CPU-clock resolutions.
#pragma once

#include <cstdint>

// Smallest difference of two successive readings of read_clock over `samples`
// samples. A sample whose two readings are equal is taken again with one more
// iteration of busy-wait between the readings; the busy-wait length carries
// over to later samples and ends up in *spin_iterations.
template <typename ReadClock>
double smallest_clock_step(ReadClock read_clock, int samples, int64_t *spin_iterations) {
  int64_t spin = 0;
  double best = 0;
  for (int sample = 0; sample < samples; sample++) {
    double start, now;
    for (;;) {
      start = read_clock();
      for (int64_t i = 0; i < spin; i++) asm volatile("" ::: "memory");
      now = read_clock();
      if (now != start) break;
      spin++;
    }
    const double step = now - start;
    if (sample == 0 || step < best) best = step;
  }
  *spin_iterations = spin;
  return best;
}
