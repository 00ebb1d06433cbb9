#include <gtest/gtest.h>

#include "cluster/cluster.h"

namespace {

TEST(ClientStart, ParallelStartsSetting) {
  const struct {
    const char *text;  // nullptr: unset
    bool accepted;
    int bound;
  } cases[] = {
      {nullptr, true, DEFAULT_PARALLEL_STARTS},
      {"1", true, 1},
      {"32", true, 32},
      {"256", true, 256},
      {"007", true, 7},
      {"0", false, 0},
      {"257", false, 0},
      {"-3", false, 0},
      {"+3", false, 0},
      {" 3", false, 0},
      {"3 ", false, 0},
      {"3x", false, 0},
      {"", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto &c : cases) {
    int bound = -1;
    EXPECT_EQ(parallel_starts_from(c.text, &bound), c.accepted) << (c.text ? c.text : "(unset)");
    if (c.accepted) {
      EXPECT_EQ(bound, c.bound) << (c.text ? c.text : "(unset)");
    }
  }
}

}  // namespace
