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

TEST(Statistics, AnEntryWithoutSamplesHasUndefinedAverageAndInfiniteWorstRate) {
  reset_stats();
  start_entry(op_create);
  EXPECT_TRUE(std::isnan(average_rate(stats[op_create])));
  EXPECT_DOUBLE_EQ(best_rate(stats[op_create]), 1 / 999999.9);
  EXPECT_TRUE(std::isinf(worst_rate(stats[op_create])));
}

}  // namespace
}  // namespace dentra
