/*
 * Checks that stores land at the cursor, that max_x and max_y follow them, and that a store at a
 * limit ends the process with its own status and message. The tables and the cursor are
 * process-wide, so the fixture clears them around each test. The limit cases run in the child
 * process of a death test, so the cursor and sentinels set there do not reach the parent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "report/report.h"
#include "report/test_fixture.h"

namespace {

using Tables = ReportTest;

TEST_F(Tables, StoresFollowTheCursorAndTrackTheLargestCell) {
  store_row({64, 4, 1000, 2000});
  store_row({128, 8});
  EXPECT_EQ(report_array[0][0], 64);
  EXPECT_EQ(report_array[3][0], 2000);
  EXPECT_EQ(report_array[1][1], 8);
  // The first row fills indexes 0 to 3, giving 4, and the shorter second row does not lower it.
  // max_y is the index of the last row stored, while store_row has already moved current_y on to
  // 2.
  EXPECT_EQ(max_x, 4);
  EXPECT_EQ(max_y, 1);
  EXPECT_EQ(current_y, 2);

  // A cell beyond both stored rows, so that a change of max_y by store_times would show.
  current_x = 5;
  current_y = 7;
  store_times(2.0, 0.5);
  EXPECT_EQ(current_x, 5) << "store_times leaves the cursor alone";
  EXPECT_FLOAT_EQ(runtimes[5][7].walltime, 2.0f);
  EXPECT_FLOAT_EQ(runtimes[5][7].cputime, 0.5f);
  EXPECT_FLOAT_EQ(runtimes[5][7].cpuutil, static_cast<float>(cpu_util(0.5, 2.0)));
  EXPECT_EQ(max_y, 1) << "only values move max_y";

  // The cursor is still at [5][7], so this one store raises max_x to 6 and max_y to 7.
  store_dvalue(12.5);
  EXPECT_DOUBLE_EQ(report_darray[5][7], 12.5);
  EXPECT_EQ(current_x, 6);
  EXPECT_EQ(max_x, 6);
  EXPECT_EQ(max_y, 7);
}

TEST_F(Tables, LastCellsBeforeTheLimitsAreKept) {
  current_y = MAX_Y - 1;
  // Index 98 is the last that lets the run go on: the store makes max_x 99, the highest value
  // accepted afterwards.
  current_x = MAX_X - 2;
  store_value(42);
  EXPECT_EQ(report_array[MAX_X - 2][MAX_Y - 1], 42);
  current_y = MAXSTREAMS - 1;
  // The store above moved the cursor to 99, so it is set back; max_x then reaches 99 again and not
  // 100.
  current_x = MAX_X - 2;
  store_dvalue(4.5);
  EXPECT_DOUBLE_EQ(report_darray[MAX_X - 2][MAXSTREAMS - 1], 4.5);
}

// A refused store ends the run without touching the table: the cell that a
// one-past-the-end index would reach must keep its sentinel. The exit hook
// reports both sentinels on standard error, where the death test looks.
constexpr int64_t kSentinel = 7;
// The tables are laid out with x first, so [0][MAX_Y] would fall on the address of [1][0], and
// likewise [0][MAXSTREAMS] in report_darray.
void report_sentinels() {
  fprintf(stderr, "sentinels %lld %g %g\n", static_cast<long long>(report_array[1][0]),
          report_darray[1][0], runtimes[1][0].walltime);
}

enum class store_kind { value, times, dvalue };

// x and y are the cursor just before the store; status and message are what the ended process must
// leave.
struct LimitCase {
  const char *name;
  store_kind kind;
  int x, y;
  int status;
  const char *message;
};

// The two cases at MAX_X - 1 are inside the table: the value is written to [99][0], and the check
// of max_x after the store ends the run.
const LimitCase kLimitCases[] = {
    {"row 512", store_kind::value, 0, MAX_Y, EXIT_REPORT_MAX_Y, "MAX_Y too small"},
    {"negative row", store_kind::value, 0, -1, EXIT_REPORT_MAX_Y, "MAX_Y too small"},
    {"100th value of a row", store_kind::value, MAX_X - 1, 0, EXIT_REPORT_MAX_X, "MAX_X too small"},
    {"value index past the row", store_kind::value, MAX_X, 0, EXIT_REPORT_MAX_X, "MAX_X too small"},
    {"times at row 512", store_kind::times, 0, MAX_Y, EXIT_REPORT_MAX_Y, "MAX_Y too small"},
    {"times past the row", store_kind::times, MAX_X, 0, EXIT_REPORT_MAX_X, "MAX_X too small"},
    {"run 256", store_kind::dvalue, 0, MAXSTREAMS, EXIT_REPORT_MAXSTREAMS, "MAXSTREAMS too small"},
    {"100th throughput line", store_kind::dvalue, MAX_X - 1, 0, EXIT_REPORT_THROUGHPUT_MAX_X,
     "MAX_X too small"},
};

TEST_F(Tables, FullTablesEndTheRunWithTheirStatus) {
  for (const LimitCase &c : kLimitCases) {
    SCOPED_TRACE(c.name);
    // exit runs the atexit hook before it flushes the streams, so only an unbuffered stdout puts
    // the limit message ahead of the sentinels. The pattern is anchored at both ends, so any
    // further output fails the case.
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the limit message goes to standard output, unbuffered as in the program
          setvbuf(stdout, nullptr, _IONBF, 0);
          report_array[1][0] = kSentinel;
          report_darray[1][0] = kSentinel;
          runtimes[1][0].walltime = kSentinel;
          atexit(report_sentinels);
          current_x = static_cast<short>(c.x);
          current_y = static_cast<short>(c.y);
          if (c.kind == store_kind::value) store_value(9);
          if (c.kind == store_kind::times) store_times(9, 9);
          if (c.kind == store_kind::dvalue) store_dvalue(9);
          fprintf(stderr, "store returned\n");
        },
        ::testing::ExitedWithCode(c.status),
        std::string("^\n") + c.message + "\nsentinels 7 7 7\n$");
  }
}

}  // namespace
