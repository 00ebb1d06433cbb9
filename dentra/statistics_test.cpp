// The rule for one sample and the rates of an entry.
#include <gtest/gtest.h>

#include <cmath>

#include "dentra.h"

namespace dentra {
namespace {

TEST(Statistics, SamplesKeepSumCountBestAndWorst) {
  reset_stats();
  start_entry(op_mkdir);
  stats_entry& entry = stats[op_mkdir];

  record_sample(entry, 10.0, 10.5);
  record_sample(entry, 11.0, 10.0);         // a clock step backwards counts as 0, not as negative
  record_sample(entry, 12.0, 12.25, 0.25);  // exit time plus the inbound time kept before
  record_sample(entry, 13.0, 13.5);         // equal to the worst: nothing changes

  EXPECT_EQ(entry.samples, 4);
  EXPECT_DOUBLE_EQ(entry.elapsed_sum, 1.5);
  EXPECT_DOUBLE_EQ(entry.elapsed, 0.5);
  EXPECT_DOUBLE_EQ(entry.start_time, 13.0);
  EXPECT_DOUBLE_EQ(entry.end_time, 13.5);
  EXPECT_DOUBLE_EQ(entry.best_time, 0.0);
  EXPECT_DOUBLE_EQ(entry.worst_time, 0.5);

  EXPECT_DOUBLE_EQ(average_rate(entry), 4 / 1.5);
  EXPECT_DOUBLE_EQ(average_time(entry), 1.5 / 4);
  EXPECT_TRUE(std::isinf(best_rate(entry)));
  EXPECT_DOUBLE_EQ(worst_rate(entry), 2.0);
}

TEST(Statistics, CounterReadingsGiveTheSameSampleAsTheirTimestamps) {
  // Readings near a day of uptime, where the seconds lose their last bits,
  // and a pair that runs backwards.
  const int64_t readings[][2] = {{86400123456789, 86400123459999}, {5, 5}, {1000, 999}};
  for (const auto& pair : readings) {
    reset_stats();
    start_entry(op_stat);
    start_entry(op_access);
    record_counters(stats[op_stat], pair[0], pair[1]);
    record_sample(stats[op_access], counter_seconds(pair[0]), counter_seconds(pair[1]));
    const stats_entry &from_counters = stats[op_stat], &from_seconds = stats[op_access];
    EXPECT_EQ(from_counters.start_time, double(pair[0]) / 1e9);
    EXPECT_EQ(from_counters.end_time, double(pair[1]) / 1e9);
    EXPECT_GE(from_counters.elapsed, 0.0);
    EXPECT_EQ(from_counters.elapsed, from_seconds.elapsed);
    EXPECT_EQ(from_counters.elapsed_sum, from_seconds.elapsed_sum);
    EXPECT_EQ(from_counters.best_time, from_seconds.best_time);
    EXPECT_EQ(from_counters.worst_time, from_seconds.worst_time);
    EXPECT_EQ(from_counters.samples, 1);
  }
}

TEST(Statistics, AnEntryWithoutSamplesHasUndefinedAverageAndInfiniteWorstRate) {
  reset_stats();
  start_entry(op_create);
  EXPECT_TRUE(std::isnan(average_rate(stats[op_create])));
  EXPECT_DOUBLE_EQ(best_rate(stats[op_create]), 1 / 999999.9);
  EXPECT_TRUE(std::isinf(worst_rate(stats[op_create])));
}

}  // namespace
}  // namespace dentra
