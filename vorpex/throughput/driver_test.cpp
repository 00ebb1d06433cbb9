#include <gtest/gtest.h>

#include "throughput/phases.h"

// A cluster client is started with a phase's test number and runs the
// workload the number stands for; the numbers are part of the wire.
TEST(WorkloadOf, EachTestNumberStartsItsWorkload) {
  const struct {
    int test_number;
    stream_function workload;
  } cases[] = {
      {1, thread_write_test},
      {2, thread_rwrite_test},
      {3, thread_read_test},
      {4, thread_rread_test},
      {5, thread_stride_read_test},
      {6, thread_ranread_test},
      {7, thread_ranwrite_test},
      {8, thread_reverse_read_test},
      {9, thread_mix_test},
      {12, thread_cleanup_test},
      {0, nullptr},
      {10, nullptr},
      {11, nullptr},
      {13, nullptr},
      {-1, nullptr},
  };
  for (const auto &c : cases) EXPECT_EQ(workload_of(c.test_number), c.workload) << c.test_number;
}
