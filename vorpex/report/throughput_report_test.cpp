/*
 * Checks the throughput report as text and as a worksheet, with the CPU report behind it. The
 * fixture fills the shared tables with two runs of nine lines, in numbers that spell out line and
 * run; the tests then set flags and compare what dump_throughput prints or writes. One test resets
 * the tables and stores a shorter selection, to see which names the CPU lines take.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/report.h"
#include "report/test_fixture.h"
#include "report/test_worksheet.h"

namespace {

// Two runs of the nine report lines, stored as the throughput driver does:
// line i of run j holds 1000 * (j + 1) + i + 0.25; CPU percent 10 * i + j.
class ThroughputTable : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    reclen = 64 * 1024;
    snprintf(command_line, sizeof command_line, "vorpex -t 1 -t 2 -R");
    for (int run = 0; run < 2; ++run) {
      for (int line = 0; line < 9; ++line) {
        snprintf(toutput[line], TOUTPUT_NAME_SIZE, "%s", throughput_tests[line]);
        // Index of the last named line, not a count: it ends at 8, and the report loops up to and
        // including it.
        toutputindex = line;
        store_times(1.0, (10 * line + run) / 100.0);
        store_dvalue(1000 * (run + 1) + line + 0.25);
      }
      // Back to the first line and on to the next run, so that the second run fills a new column
      // of the same lines.
      current_x = 0;
      ++current_y;
    }
  }
};

const char kResultLines[] =
    "\"  Initial write \"    1000.25     2000.25 \n\n"
    "\"        Rewrite \"    1001.25     2001.25 \n\n"
    "\"           Read \"    1002.25     2002.25 \n\n"
    "\"        Re-read \"    1003.25     2003.25 \n\n"
    "\"   Reverse Read \"    1004.25     2004.25 \n\n"
    "\"    Stride read \"    1005.25     2005.25 \n\n"
    "\"    Random read \"    1006.25     2006.25 \n\n"
    "\" Mixed workload \"    1007.25     2007.25 \n\n"
    "\"   Random write \"    1008.25     2008.25 \n\n";

TEST_F(ThroughputTable, ReportLinesAreTestsAndColumnsAreRuns) {
  EXPECT_EQ(
      captured_stdout(dump_throughput),
      std::string("\n\"Throughput report Y-axis is type of test X-axis is number of processes\"\n"
                  "\"Record size = 64 Kbytes \"\n"
                  "\"Output is in Kbytes/sec\"\n\n") +
          kResultLines);
}

TEST_F(ThroughputTable, ThreadsAndOperationsChangeTheHead) {
  use_thread = 1;
  // Has to follow the change of use_thread, so that the host is decided with the new flag; the
  // title takes "threads" or "processes" from it.
  decide_stream_host();
  OPS_flag = 1;
  const std::string out = captured_stdout(dump_throughput);
  // Cuts off the head in front of the result lines. If those lines are absent, find returns npos,
  // the whole output is compared and the test fails.
  EXPECT_EQ(out.substr(0, out.find(kResultLines)),
            "\n\"Throughput report Y-axis is type of test X-axis is number of threads\"\n"
            "\"Record size = 64 Kbytes \"\n"
            "\"Output is in ops/sec\"\n\n");
}

TEST_F(ThroughputTable, CpuReportFollows) {
  cpuutilflag = 1;
  const std::string out = captured_stdout(dump_throughput);
  const std::string cpu =
      "\n\"CPU utilization report Y-axis is type of test X-axis is number of processes\"\n"
      "\"Record size = 64 Kbytes \"\n"
      "\"Output is in CPU%\"\n\n"
      "\"  Initial write \"       0.00        1.00 \n\n"
      "\"        Rewrite \"      10.00       11.00 \n\n"
      "\"           Read \"      20.00       21.00 \n\n"
      "\"        Re-read \"      30.00       31.00 \n\n"
      "\"   Reverse Read \"      40.00       41.00 \n\n"
      "\"    Stride read \"      50.00       51.00 \n\n"
      "\"    Random read \"      60.00       61.00 \n\n"
      "\" Mixed workload \"      70.00       71.00 \n\n"
      "\"   Random write \"      80.00       81.00 \n\n";
  // Without this check a shorter output would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(out.size(), cpu.size());
  EXPECT_EQ(out.substr(out.size() - cpu.size()), cpu);
}

// With -i 2 the driver stores zero lines for the writers, then the random
// lines; both reports name the lines the driver stored.
TEST_F(ThroughputTable, CpuLinesCarryTheNamesOfAPartialSelection) {
  // Drops the two runs stored by SetUp, whose nine names would otherwise remain in the tables.
  reset();
  reclen = 4096;
  cpuutilflag = 1;
  const char *names[] = {"Initial write", "Rewrite", "Random read", "Random write"};
  for (int line = 0; line < 4; ++line) {
    snprintf(toutput[line], TOUTPUT_NAME_SIZE, "%s", names[line]);
    toutputindex = line;
    store_dvalue(line < 2 ? 0 : 500);
  }
  const std::string out = captured_stdout(dump_throughput);
  const size_t cpu = out.find("CPU utilization report");
  ASSERT_NE(cpu, std::string::npos);
  // The search starts at the CPU title, since the same name also occurs in the throughput part
  // above it.
  EXPECT_NE(out.find("\"    Random read \"", cpu), std::string::npos);
  EXPECT_NE(out.find("\"   Random write \"", cpu), std::string::npos);
  // "Read" is the fixed name at index 2, where this selection stored "Random read"; it would
  // appear if a line were named by its position in the fixed list.
  EXPECT_EQ(out.find("\"           Read \""), std::string::npos);
}

using test_worksheet::cell;

TEST_F(ThroughputTable, WorksheetLayout) {
  bif_flag = 1;
  cpuutilflag = 1;
  silent = 1;  // the worksheet is written all the same
  EXPECT_EQ(captured_stdout(dump_throughput), "");
  const test_worksheet::sheet sheet = test_worksheet::read(sheet_path_);
  ASSERT_TRUE(sheet.well_formed);
  auto at = [&](int row, int column) { return test_worksheet::at(sheet, row, column); };
  EXPECT_EQ(at(0, 0), cell(std::string("vorpex -t 1 -t 2 -R")));
  EXPECT_EQ(
      at(1, 0),
      cell(std::string("Throughput report Y-axis is type of test X-axis is number of processes")));
  EXPECT_EQ(at(2, 0), cell(std::string("Record size = 64 Kbytes")));
  EXPECT_EQ(at(3, 0), cell(std::string("Output is in Kbytes/sec")));
  for (int line = 0; line < 9; ++line) {
    SCOPED_TRACE(line);
    char name[32];
    // Same width and trailing space as the label that start_line builds, so "Read" is expected
    // with eleven spaces in front.
    snprintf(name, sizeof name, "%15s ", throughput_tests[line]);
    EXPECT_EQ(at(4 + line, 0), cell(std::string(name)));
    // start_line moves on by two columns, so run 0 is in column 2 and run 1 in column 3.
    EXPECT_EQ(at(4 + line, 1), test_worksheet::NO_CELL);
    EXPECT_EQ(at(4 + line, 2), cell(1000 + line + 0.25));
    EXPECT_EQ(at(4 + line, 3), cell(2000 + line + 0.25));
    EXPECT_EQ(at(4 + line, 4), test_worksheet::NO_CELL);
  }
  // Nine lines from row 4 end in row 12, and the CPU title follows at once, without the empty row
  // that the per-test reports have.
  EXPECT_EQ(at(13, 0),
            cell(std::string(
                "CPU utilization report Y-axis is type of test X-axis is number of processes")));
  EXPECT_EQ(at(14, 0), cell(std::string("Record size = 64 Kbytes")));
  EXPECT_EQ(at(15, 0), cell(std::string("Output is in CPU%")));
  EXPECT_EQ(at(16, 0), cell(std::string("  Initial write ")));
  EXPECT_EQ(at(17, 2), cell(10.0));
  // Row 24 is the ninth CPU line (16 + 8) and column 3 is run 1: 10 * 8 + 1 = 81.
  EXPECT_EQ(at(24, 3), cell(81.0));
  EXPECT_EQ(sheet.cells.rbegin()->first.first, 24);
  EXPECT_EQ(sheet.cells.size(), sheet.order.size());
}

}  // namespace
