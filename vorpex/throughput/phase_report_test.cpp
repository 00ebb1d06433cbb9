#include <gtest/gtest.h>

#include <string>

#include "base/settings.h"
#include "report/report.h"
#include "throughput/phases.h"
#include "throughput/throughput.h"

namespace {

const char children_line[] =
    "\tChildren see throughput for %2lld initial writers \t= %10.2f %s/sec\n";
const char parent_line[] = "\tParent sees throughput for %2lld initial writers \t= %10.2f %s/sec\n";

struct stream_values {
  float actual, throughput, walltime, cputime;
};

class PhaseReport : public testing::Test {
 protected:
  void SetUp() override {
    saved_table = shmaddr;
    shmaddr = table;
    current_x = 0;
    current_y = 0;
  }
  void TearDown() override {
    shmaddr = saved_table;
    reset_settings();
    current_x = 0;
    current_y = 0;
  }
  std::string report(int phase_number, std::initializer_list<stream_values> streams) {
    num_child = 0;
    for (const auto &v : streams) {
      table[num_child] = child_stats{STREAM_GO, v.walltime, v.cputime, v.throughput, v.actual};
      num_child++;
    }
    phase p{phase_number, "Write", "Initial write", 1, nullptr, 25, 27, children_line, parent_line};
    testing::internal::CaptureStdout();
    report_phase(p, 2.0);
    return testing::internal::GetCapturedStdout();
  }
  child_stats table[MAXSTREAMS] = {};
  child_stats *saved_table = nullptr;
};

TEST_F(PhaseReport, SumsExtremesAndMinimaThatCountAStreamThatMovedNothing) {
  const struct {
    std::initializer_list<stream_values> streams;
    const char *min_xfer;
    const char *min_rate;
    const char *sum;     // of the rates
    const char *parent;  // sum of the transfers over the 2 s of the phase
    const char *average;
    const char *max_rate;
  } cases[] = {
      {{{4, 10, 0, 0}, {5, 20, 0, 0}, {3, 30, 0, 0}},
       "=       3.00 KB\n",
       "=      10.00 KB/sec \n",
       "60.00",
       "6.00",
       "20.00",
       "30.00"},
      // The first stream was stopped before its first record.
      {{{0, 0, 0, 0}, {3, 20, 0, 0}, {5, 30, 0, 0}},
       "=       0.00 KB\n",
       "=       0.00 KB/sec \n",
       "50.00",
       "4.00",
       "16.67",
       "30.00"},
      {{{5, 40, 0, 0}, {0, 0, 0, 0}, {3, 30, 0, 0}},
       "=       0.00 KB\n",
       "=       0.00 KB/sec \n",
       "70.00",
       "4.00",
       "23.33",
       "40.00"},
  };
  for (const auto &c : cases) {
    std::string out = report(INITIAL_WRITE, c.streams);
    EXPECT_NE(out.find(std::string("\tMin xfer \t\t\t\t\t") + c.min_xfer), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("\tMin throughput per process \t\t\t") + c.min_rate),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("\tChildren see throughput for  3 initial writers \t=      ") +
                       c.sum + " KB/sec\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("\tParent sees throughput for  3 initial writers \t=       ") +
                       c.parent + " KB/sec\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("\tAvg throughput per process \t\t\t=      ") + c.average +
                       " KB/sec\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("\tMax throughput per process \t\t\t=      ") + c.max_rate +
                       " KB/sec\n"),
              std::string::npos);
    // The initial write leaves every record idle for the next phase.
    for (int64_t slot = 0; slot < num_child; slot++) EXPECT_EQ(table[slot].flag, STREAM_IDLE);
  }
}

TEST_F(PhaseReport, CpuLineWordsAndWallTimeRaisedToCpuTime) {
  cpuutilflag = 1;
  std::string out = report(INITIAL_WRITE, {{4, 1, 0.5, 1.0}, {4, 1, 2.0, 0.5}});
  EXPECT_NE(out.find("\tCPU Utilization: Wall time    2.000    CPU time    1.500    CPU utilization"
                     "  75.00 %\n\n"),
            std::string::npos)
      << out;
  EXPECT_FLOAT_EQ(table[0].walltime, 1.0);
  out = report(REWRITE, {{4, 1, 0.5, 1.0}});
  EXPECT_NE(out.find("\tCPU utilization: Wall time    1.000"), std::string::npos) << out;
  out = report(INITIAL_WRITE, {{4, 1, 0, 0}});
  EXPECT_NE(out.find("\tCPU utilization: Wall time    0.000    CPU time    0.000    CPU utilization"
                     "   0.00 %\n\n"),
            std::string::npos)
      << out;
}

}  // namespace
