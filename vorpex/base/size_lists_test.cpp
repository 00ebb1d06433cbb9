#include "base/size_lists.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SizeLists, SweepSizesAreTheGivenOnesOrAGeometricRun) {
  const int64_t given[] = {100, 50, 200};
  const struct {
    const char *what;
    int given_count;
    int64_t min, max;
    int multiplier;
    size_list expected;
  } cases[] = {
      {"file sizes", 0, 64, 1024, 2, {64, 128, 256, 512, 1024}},
      {"-+x 3", 0, 4096, 1000000, 3, {4096, 12288, 36864, 110592, 331776, 995328}},
      {"max not on the run", 0, 64, 100, 2, {64}},
      {"min above max", 0, 128, 64, 2, {}},
      {"min of 0", 0, 0, 64, 2, {}},
      {"one given size is the range", 1, 64, 128, 2, {64, 128}},
      {"several given sizes keep their order", 3, 64, 128, 2, {100, 50, 200}},
      {"stops before it overflows", 0, INT64_MAX / 2 + 1, INT64_MAX, 2, {INT64_MAX / 2 + 1}},
      {"reaches 2^62", 0, int64_t(1) << 61, INT64_MAX, 2, {int64_t(1) << 61, int64_t(1) << 62}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sweep_sizes(given, c.given_count, c.min, c.max, c.multiplier), c.expected) << c.what;
}

// A sweep walks a list with next_larger from 0: in increasing order, passing
// over a size given after a larger one, and from a threshold on the same.
TEST(SizeLists, NextLargerWalksTheListUpwards) {
  const size_list sizes = {100, 50, 200, 150, 400};
  size_list walked;
  for (int64_t s = next_larger(sizes, 0); s != 0; s = next_larger(sizes, s)) walked.push_back(s);
  EXPECT_EQ(walked, (size_list{100, 200, 400}));
  EXPECT_EQ(next_larger(sizes, 120), 200);
  EXPECT_EQ(next_larger(sizes, 400), 0);
  EXPECT_EQ(next_larger(size_list{}, 0), 0);
}

TEST(SizeLists, DistinctIncreasingSortsAndDropsRepeats) {
  const int64_t rows[] = {64, 4, 8, 64, 4, 128, 16};
  EXPECT_EQ(distinct_increasing(rows, 7), (size_list{4, 8, 16, 64, 128}));
  EXPECT_EQ(distinct_increasing(rows, 1), (size_list{64}));
  EXPECT_EQ(distinct_increasing(rows, 0), size_list{});
}

}  // namespace
