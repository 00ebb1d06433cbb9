#include "clock/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/settings.h"
#include "clock/resolution.h"

namespace {

TEST(ClockConversion, LargeCountsKeepEveryTick) {
  constexpr int64_t ten_mhz = 10000000;
  constexpr int64_t two_to_32 = int64_t(1) << 32;
  EXPECT_DOUBLE_EQ(counter_seconds(two_to_32 + ten_mhz, ten_mhz), 430.4967296);
  EXPECT_DOUBLE_EQ(counter_microseconds(two_to_32 + ten_mhz, ten_mhz), 430496729.6);
  // A nanosecond counter a month after boot still resolves one tick.
  constexpr int64_t ns = 1000000000;
  constexpr int64_t month_ns = int64_t(30) * 86400 * ns;
  EXPECT_GT(counter_seconds(month_ns + 1, ns), counter_seconds(month_ns, ns));
}

TEST(ClockWall, AdvancesAndAgreesInBothUnits) {
  const double seconds = time_so_far();
  const double microseconds = time_so_far1();
  const double later = time_so_far();
  EXPECT_LE(seconds, later);
  EXPECT_NEAR(microseconds / 1e6, seconds, 0.1);
}

TEST(ClockResolution, MeasuredStepIsSane) {
  get_resolution();
  EXPECT_GT(time_res, 0.0);
  EXPECT_LT(time_res, 0.001);
}

TEST(ClockResolution, ClockThatNeverRepeatsTakesTenSamplesAndNoBusyWait) {
  constexpr double steps[10] = {9, 8, 7, 3, 6, 5, 4, 7, 8, 9};
  int reads = 0;
  auto fake_clock = [&] {
    const int sample = reads / 2;
    const double reading = 1000.0 * sample + (reads % 2 ? steps[sample] : 0);
    reads++;
    return reading;
  };
  int64_t spin = -1;
  const double best = smallest_clock_step(fake_clock, 10, &spin);
  EXPECT_EQ(reads, 20);
  EXPECT_EQ(spin, 0);
  EXPECT_DOUBLE_EQ(best, 3.0);
}

TEST(ClockResolution, RepeatedReadingsGrowTheBusyWaitOnce) {
  int reads = 0;
  // The first four readings are equal, so two samples are retaken.
  auto coarse_clock = [&] {
    reads++;
    return reads <= 4 ? 5.0 : double(reads);
  };
  int64_t spin = -1;
  const double best = smallest_clock_step(coarse_clock, 3, &spin);
  EXPECT_EQ(spin, 2);
  EXPECT_EQ(reads, 4 + 6);
  EXPECT_DOUBLE_EQ(best, 1.0);
}

TEST(ClockCpu, CpuTimeGrowsWithWork) {
  const double start = cputime_so_far();
  const double utime_start = utime_so_far();
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; i < 50000000; i++) sink = sink + i;
  EXPECT_GT(cputime_so_far(), start);
  EXPECT_GE(utime_so_far(), utime_start);
  EXPECT_GE(stime_so_far(), 0.0);
  EXPECT_GT(clk_tck(), 0.0);
}

TEST(ClockCpu, RusageResolutionIsPositive) {
  get_rusage_resolution();
  EXPECT_GT(cputime_res, 0.0);
  EXPECT_LT(cputime_res, 1.0);
  EXPECT_GE(delay, 0);
}

TEST(ClockCpu, UtilisationPercent) {
  struct {
    double cputime, walltime, percent;
  } const cases[] = {
      {1, 2, 50}, {1, 0, 0}, {-1, 2, 0}, {0, 2, 0}, {3, -1, 0}, {2, 1, 200},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(cpu_util(c.cputime, c.walltime), c.percent)
        << "cpu_util(" << c.cputime << ", " << c.walltime << ")";
}

}  // namespace
