#include "single/pass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/settings.h"
#include "clock/clock.h"
#include "single/single.h"

namespace {

// The unit settings a case changes go back to their start-up values.
struct unit_flags {
  ~unit_flags() { reset_settings(); }
};

TEST(PassRate, UnitsOfTheRun) {
  unit_flags saved;
  struct rate_case {
    int ops, ms;
    double elapsed;
    int64_t amount;
    uint64_t rate;
  };
  const rate_case cases[] = {
      {0, 0, 0.5, 1048576, 2048},                     // KB per second: bytes per second >> 10
      {0, 0, 1.0, 1023, 0},                           // below one KB per second truncates to 0
      {1, 0, 0.25, 128, 512},                         // operations per second
      {0, 1, 0.5, 1000, 500},                         // microseconds per operation
      {1, 1, 0.5, 1000, 500},                         // -N decides when both are given
      {0, 0, 0.5, 0, 0},                              // no records
      {1, 0, 0.5, 0, 0},          {0, 1, 0.5, 0, 0},  // no operations: no time per operation
      {0, 0, 0.0, 4096, 0},                           // no interval to divide by
  };
  for (const rate_case &c : cases) {
    OPS_flag = c.ops;
    MS_flag = c.ms;
    EXPECT_EQ(pass_rate(c.elapsed, c.amount), c.rate)
        << "ops " << c.ops << " ms " << c.ms << " elapsed " << c.elapsed << " amount " << c.amount;
  }
}

TEST(PassRate, AmountIsOperationsInEitherOperationUnit) {
  unit_flags saved;
  const int flags[][3] = {{0, 0, 8192}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}};
  for (const auto &f : flags) {
    OPS_flag = f[0];
    MS_flag = f[1];
    EXPECT_EQ(amount_of(2, 8192), f[2]);
  }
}

TEST(MinimumElapsed, ShortIntervalBecomesTheResolutionAndIsRemembered) {
  double saved_res = time_res;
  time_res = 0.00025;
  res_prob = 0;
  rec_prob = 8192;
  EXPECT_EQ(minimum_elapsed(0.5, 65536), 0.5);
  EXPECT_EQ(res_prob, 0);
  EXPECT_EQ(minimum_elapsed(0.0000009, 4096), 0.00025);
  EXPECT_EQ(res_prob, 1);
  EXPECT_EQ(rec_prob, 8192);  // the largest record affected stays
  EXPECT_EQ(minimum_elapsed(-1.0, 16384), 0.00025);
  EXPECT_EQ(rec_prob, 16384);
  time_res = saved_res;
  res_prob = 0;
  rec_prob = 0;
}

TEST(RotateBuffer, WalksTheAreaAndWraps) {
  static char area[1];
  mbuffer = area;
  int64_t offset = 0;
  EXPECT_EQ(rotate_buffer(&offset, 4 << 20) - area, 4 << 20);  // first record: one record in
  EXPECT_EQ(rotate_buffer(&offset, 4 << 20) - area, 8 << 20);
  EXPECT_EQ(rotate_buffer(&offset, 4 << 20) - area, 12 << 20);
  EXPECT_EQ(rotate_buffer(&offset, 4 << 20) - area, 0);  // 16 MiB would end past the area
  int64_t whole = 0;
  for (int i = 0; i < 3; i++) EXPECT_EQ(rotate_buffer(&whole, MAXBUFFERSIZE) - area, 0);
  reset_settings();
}

TEST(LatencyFile, HeaderRecordAndSummaryLines) {
  double saved_tck = sc_clk_tck;
  sc_clk_tck = 100;
  char *text = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&text, &size);
  fputs(latency_header, file);
  write_latency_line(file, 5000, 0.000013, 4096);
  write_latency_line(file, 1023, 0.0, 1024);
  write_latency_summary(file, 12, 250, 1.5);
  fclose(file);
  EXPECT_EQ(std::string(latency_header).size(), 67u);
  EXPECT_EQ(std::string(text),
            "Offset in Kbytes   Latency in microseconds  Transfer size in bytes\n"
            "         4         13       4096\n"
            "         0          0       1024\n"
            "\nSystem time      0.120 User time      2.500 Real      1.500  (seconds)\n");
  free(text);
  sc_clk_tck = saved_tck;
}

}  // namespace
