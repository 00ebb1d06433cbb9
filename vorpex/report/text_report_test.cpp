/*
 * Checks the heading, the rate and CPU tables and the worksheet by setting the report globals,
 * capturing standard output and comparing it with literal text. The sweep fixture stores values
 * that encode their own position, so a value in the wrong cell shows up as a wrong number.
 * Worksheet tests run dump_excel first and then read back the file it has closed. Flags and tables
 * are shared globals, so a test sets what it needs after the fixture's SetUp, or calls reset to
 * start without rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report.h"
#include "report/test_fixture.h"
#include "report/test_worksheet.h"

namespace {

const char kHeadingTop[] =
    "                                                            random  random    bkwd   record   "
    "stride                                   \n";
const char kHeadingNames[] =
    "              KB  reclen   write rewrite    read    reread    read   write    read  rewrite  "
    "   read   fwrite frewrite   fread  freread\n";
// The four stream columns are blanked, not dropped: their widths 9, 9, 8 and 9 leave 35 spaces
// before the newline.
const char kHeadingNamesNoStreams[] =
    "              KB  reclen   write rewrite    read    reread    read   write    read  rewrite  "
    "   read                                   \n";
const char kRwonlyTop[] = "                                                          \n";
const char kRwonlyNames[] = "              KB  reclen   write rewrite    read    reread\n";

struct HeaderCase {
  int eflag, rwonly, mmap, async;
  std::string expected;
};

class Header : public ReportTest {};

// The third case sets Eflag together with two other flags and still expects the full heading; the
// last sets RWONLYflag with both stream-hiding flags and expects the short one.
TEST_F(Header, VariantsInTheirOrderOfPrecedence) {
  const HeaderCase cases[] = {
      {0, 0, 0, 0, std::string(kHeadingTop) + kHeadingNames},
      {0, 1, 0, 0, std::string(kRwonlyTop) + kRwonlyNames},
      {1, 1, 1, 0, std::string(kHeadingTop) + kHeadingNames},
      {0, 0, 1, 0, std::string(kHeadingTop) + kHeadingNamesNoStreams},
      {0, 0, 0, 1, std::string(kHeadingTop) + kHeadingNamesNoStreams},
      {0, 1, 1, 1, std::string(kRwonlyTop) + kRwonlyNames},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.eflag << c.rwonly << c.mmap << c.async);
    // All four flags are assigned in each round, so nothing carries over from the case before.
    Eflag = c.eflag;
    RWONLYflag = c.rwonly;
    mmapflag = c.mmap;
    async_flag = c.async;
    EXPECT_EQ(captured_stdout(print_header), c.expected);
  }
  silent = 1;
  EXPECT_EQ(captured_stdout(print_header), "");
}

// A small sweep: file sizes 64 and 128 KB with record sizes 4 to 128 KB, then
// 256 KB above the crossover, whose 4 to 32 KB columns are filler rows.
// Value x of row y holds 100 * x + y.
class SweepTable : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    orig_min_rec_size = 4 * 1024;
    orig_max_rec_size = 128 * 1024;
    snprintf(command_line, sizeof command_line, "vorpex -a -R");
    // current_y is read before store_row is called, so the values carry the index of the row about
    // to be stored.
    auto row = [](int64_t file_kb, int64_t record_kb) {
      std::vector<int64_t> values = {file_kb, record_kb};
      for (int x = 2; x <= 14; ++x) values.push_back(100 * x + current_y);
      store_row(values);
    };
    // Rows 0 to 4 are the 64 KB file, rows 5 to 10 the 128 KB file, rows 11 to 14 the filler and
    // rows 15 and 16 the measured 256 KB rows. The expected tables below rest on this numbering.
    for (int64_t record_kb = 4; record_kb <= 64; record_kb *= 2) row(64, record_kb);
    for (int64_t record_kb = 4; record_kb <= 128; record_kb *= 2) row(128, record_kb);
    for (int64_t record_kb = 4; record_kb <= 32; record_kb *= 2) {
      std::vector<int64_t> filler(22, 0);  // the two sizes, then zeros
      filler[0] = 256;
      filler[1] = record_kb;
      store_row(filler);
    }
    row(256, 64);
    row(256, 128);
    // CPU figures are given to index 2 alone, so the re-writer's CPU table is expected to be all
    // zeros. Multiples of 1.5 are exact in binary and compare equal after conversion to double.
    for (int y = 0; y < current_y; ++y) runtimes[2][y].cpuutil = 1.5f * y;
  }
};

// Value index 2 gives 200 plus the row number: the 256 KB line shows four filler zeros, then 215
// and 216 from rows 15 and 16.
const char kWriterReport[] =
    "\n\"Writer report\"\n"
    "        \"4\"  \"8\"  \"16\"  \"32\"  \"64\"  \"128\"\n"
    "\"64\"   200  201  202  203  204 \n"
    "\"128\"   205  206  207  208  209  210 \n"
    "\"256\"   0  0  0  0  215  216 \n";
const char kRewriterReport[] =
    "\n\"Re-writer report\"\n"
    "        \"4\"  \"8\"  \"16\"  \"32\"  \"64\"  \"128\"\n"
    "\"64\"   300  301  302  303  304 \n"
    "\"128\"   305  306  307  308  309  310 \n"
    "\"256\"   0  0  0  0  315  316 \n";

// One mask bit yields two reports, since the writer and re-writer entries share WRITE_TEST.
TEST_F(SweepTable, WriterReportsOfATestSelection) {
  include_tflag = 1;
  include_mask = 1 << WRITE_TEST;
  EXPECT_EQ(captured_stdout(dump_excel),
            std::string("Excel output is below:\n") + kWriterReport + kRewriterReport);
}

TEST_F(SweepTable, AllThirteenReportsInOrder) {
  const std::string out = captured_stdout(dump_excel);
  const char *titles[] = {
      "\"Writer report\"",        "\"Re-writer report\"",      "\"Reader report\"",
      "\"Re-Reader report\"",     "\"Random read report\"",    "\"Random write report\"",
      "\"Backward read report\"", "\"Record rewrite report\"", "\"Stride read report\"",
      "\"Fwrite report\"",        "\"Re-Fwrite report\"",      "\"Fread report\"",
      "\"Re-Fread report\"",
  };
  size_t at = 0;
  for (const char *title : titles) {
    // Each search starts behind the previous match, so a title that is present but out of order
    // fails too. The newline and quote in front keep "Reader report" from matching inside
    // "Re-Reader report".
    size_t found = out.find(std::string("\n") + title + "\n", at);
    ASSERT_NE(found, std::string::npos) << title;
    at = found + 1;
  }
  // Index 14 in rows 15 and 16: 100 * 14 + 15 = 1415, then 1416.
  EXPECT_NE(out.find("\"256\"   0  0  0  0  1415  1416 \n"), std::string::npos)
      << "re-fread values";
  EXPECT_EQ(out.find("CPU utilization"), std::string::npos);
}

TEST_F(SweepTable, CpuReportsFollowWithTwoDecimals) {
  include_tflag = 1;
  include_mask = 1 << WRITE_TEST;
  cpuutilflag = 1;
  const std::string out = captured_stdout(dump_excel);
  const std::string writer_cpu =
      "\n\"Writer CPU utilization report (Zero values should be ignored)\"\n"
      "        \"4\"  \"8\"  \"16\"  \"32\"  \"64\"  \"128\"\n"
      "\"64\"     0.00   1.50   3.00   4.50   6.00\n"
      "\"128\"     7.50   9.00  10.50  12.00  13.50  15.00\n"
      "\"256\"    16.50  18.00  19.50  21.00  22.50  24.00\n";
  const std::string rewriter_cpu =
      "\n\"Re-writer CPU utilization report (Zero values should be ignored)\"\n"
      "        \"4\"  \"8\"  \"16\"  \"32\"  \"64\"  \"128\"\n"
      "\"64\"     0.00   0.00   0.00   0.00   0.00\n"
      "\"128\"     0.00   0.00   0.00   0.00   0.00   0.00\n"
      "\"256\"     0.00   0.00   0.00   0.00   0.00   0.00\n";
  EXPECT_EQ(out, std::string("Excel output is below:\n") + kWriterReport + kRewriterReport +
                     writer_cpu + rewriter_cpu);
}

// Lines are split where neighbouring rows differ in file size, not grouped by size, so a second 64
// KB stretch after 256 KB gets its own line. The heading stays as it was because 4 KB is already
// in it.
TEST_F(SweepTable, ReturningFileSizeStartsANewLine) {
  store_row({64, 4, 900});
  EXPECT_EQ(captured_stdout([] { dump_report(2); }),
            "        \"4\"  \"8\"  \"16\"  \"32\"  \"64\"  \"128\"\n"
            "\"64\"   200  201  202  203  204 \n"
            "\"128\"   205  206  207  208  209  210 \n"
            "\"256\"   0  0  0  0  215  216 \n"
            "\"64\"   900 \n");
}

class SingleRow : public ReportTest {};

// The heading names the record sizes the rows ran with, not the range of the
// command line: -y 8k without -r still runs 4 KB records, and a range of
// 4 KB to 16 MB heads one row with its one record size.
TEST_F(SingleRow, HeadingNamesTheRecordSizesThatRan) {
  const struct {
    int64_t min_bytes, max_bytes;
  } ranges[] = {{8 * 1024, 16 * 1024 * 1024}, {4 * 1024, 16 * 1024 * 1024}, {16 * 1024, 16 * 1024}};
  for (const auto &range : ranges) {
    // Clears the row of the previous range; otherwise the rows would pile up in one table.
    reset();
    orig_min_rec_size = range.min_bytes;
    orig_max_rec_size = range.max_bytes;
    store_row({64, 4, 500});
    EXPECT_EQ(captured_stdout([] { dump_report(2); }), "        \"4\"\n\"64\"   500 \n");
  }
  reset();
  // Row 0 is printed even when nothing was stored, hence a line of zeros under an empty heading.
  EXPECT_EQ(captured_stdout([] { dump_report(2); }), "      \n\"0\"   0 \n") << "no row stored";
}

using test_worksheet::cell;

TEST_F(SweepTable, WorksheetCellsOfTheReports) {
  include_tflag = 1;
  include_mask = 1 << WRITE_TEST;
  cpuutilflag = 1;
  bif_flag = 1;
  captured_stdout(dump_excel);
  const test_worksheet::sheet sheet = test_worksheet::read(sheet_path_);
  ASSERT_TRUE(sheet.well_formed);
  EXPECT_EQ(bif_fd, -1);
  auto at = [&](int row, int column) { return test_worksheet::at(sheet, row, column); };
  EXPECT_EQ(at(0, 0), cell(std::string("vorpex -a -R")));
  EXPECT_EQ(at(1, 0), cell(std::string(" ")));
  EXPECT_EQ(at(2, 0),
            cell(std::string("The top row is records sizes, the left column is file sizes")));

  // Each report: a title row, a heading row from column 1, one row per file size.
  struct Block {
    // A table takes five rows (title, heading, three file sizes), so titles are five apart: 3 and
    // 8, then 14 and 19. Row 13 is the gap that dump_cputimes leaves before the CPU tables.
    int title_row;
    std::string title;
    int first_value;
    bool cpu;
  } blocks[] = {
      {3, "Writer Report", 200, false},
      {8, "Re-writer Report", 300, false},
      {14, "Writer CPU utilization report (Zero values should be ignored)", 0, true},
      {19, "Re-writer CPU utilization report (Zero values should be ignored)", 0, true},
  };
  const int file_kb[] = {64, 128, 256};
  const int first_row_of[] = {0, 5, 11};  // table rows where each file size starts
  // The 64 KB file has no 128 KB record, so its line ends one column earlier.
  const int columns_of[] = {5, 6, 6};
  for (const Block &b : blocks) {
    SCOPED_TRACE(b.title);
    EXPECT_EQ(at(b.title_row, 0), cell(b.title));
    for (int c = 0; c < 6; ++c) EXPECT_EQ(at(b.title_row + 1, c + 1), cell(double(4 << c)));
    EXPECT_EQ(at(b.title_row + 1, 0), test_worksheet::NO_CELL);
    for (int line = 0; line < 3; ++line) {
      const int row = b.title_row + 2 + line;
      EXPECT_EQ(at(row, 0), cell(double(file_kb[line])));
      for (int c = 0; c < columns_of[line]; ++c) {
        const int y = first_row_of[line] + c;
        const bool filler = line == 2 && c < 4;
        double expected = filler ? 0 : b.first_value + y;
        // Overrides the filler zero as well, because the fixture gives filler rows a CPU figure:
        // row 11 expects 16.5.
        if (b.cpu) expected = b.title.starts_with("Writer") ? 1.5 * y : 0;
        EXPECT_EQ(at(row, c + 1), cell(expected)) << "row " << row << " column " << c + 1;
      }
      EXPECT_EQ(at(row, columns_of[line] + 1), test_worksheet::NO_CELL);
    }
  }
  EXPECT_EQ(sheet.cells.size(), sheet.order.size()) << "no cell is written twice";
  // The last title is in row 19, followed by its heading and three lines, which makes 23 the
  // highest row used.
  EXPECT_EQ(sheet.cells.rbegin()->first.first, 23);
}

// silent suppresses the text alone; the cells must land where they do in a run that prints, with
// the first title in row 3 and the first value in row 5, column 1.
TEST_F(SweepTable, SilentRunsStillWriteTheWorksheet) {
  silent = 1;
  bif_flag = 1;
  cpuutilflag = 1;
  EXPECT_EQ(captured_stdout(dump_excel), "");
  const test_worksheet::sheet sheet = test_worksheet::read(sheet_path_);
  ASSERT_TRUE(sheet.well_formed);
  EXPECT_EQ(sheet.cells.at({3, 0}), cell(std::string("Writer Report")));
  EXPECT_EQ(sheet.cells.at({5, 1}), cell(200.0));
}

}  // namespace
