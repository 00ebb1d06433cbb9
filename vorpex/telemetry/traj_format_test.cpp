/*
 * Pins down the line format without any files: which lines are skipped, how fields are counted,
 * what the scanner reads and how extents saturate. One table runs counting and scanning on the
 * same text, so that the cases where they differ stand side by side.
 */
#include "telemetry/traj_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(TelemetryLine, CommentsAndBlankLinesAreSkipped) {
  EXPECT_TRUE(traj_line_skipped("# offset size\n"));
  EXPECT_TRUE(traj_line_skipped("#\n"));
  EXPECT_TRUE(traj_line_skipped("\n"));
  EXPECT_FALSE(traj_line_skipped(" \n"));
  // Only the first column is looked at, so an indented '#' is an entry.
  EXPECT_FALSE(traj_line_skipped(" # not a comment\n"));
  EXPECT_FALSE(traj_line_skipped("0 4096\n"));
}

TEST(TelemetryLine, FieldsCountsAndScans) {
  struct {
    const char *line;
    int fields;
    int scanned;
    int64_t offset, size;
    int delay_ms;
  } const cases[] = {
      {"0 4096\n", 2, 2, 0, 4096, 0},
      {"8192 4096 5\n", 3, 3, 8192, 4096, 5},
      {"8192 4096", 2, 2, 8192, 4096, 0},     // last line without its newline
      {"8192 4096 \n", 3, 2, 8192, 4096, 0},  // the newline becomes a field
      {"0\t4096\n", 1, 2, 0, 4096, 0},        // a tab does not separate fields
      {"  0   4096\n", 2, 2, 0, 4096, 0},     // runs of blanks separate once
      {"1 2 3 4\n", 4, 3, 1, 2, 3},
      {"", 1, TRAJ_SCAN_NOTHING, 0, 0, 0},  // no field still counts as one
      {"   ", 1, TRAJ_SCAN_NOTHING, 0, 0, 0},
      {"\t \n", 2, TRAJ_SCAN_NOTHING, 0, 0, 0},
      {"abc def\n", 2, 0, 0, 0, 0},  // only the count is validated
      {"12 x\n", 2, 1, 12, 0, 0},
      {"-4096 +512 -3\n", 3, 3, -4096, 512, -3},
      {"99999999999999999999 1\n", 2, 2, INT64_MAX, 1, 0},
      {"1 2 99999999999\n", 3, 3, 1, 2, INT_MAX},
      {"1 2 -99999999999\n", 3, 3, 1, 2, INT_MIN},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(traj_field_count(c.line), c.fields) << '"' << c.line << '"';
    // Made anew for each case, so a field the scan did not reach is still 0, as the size is after
    // "12 x".
    traj_entry entry;
    // Kept to 2 or 3, the widths the scanner is meant for: "1 2 3 4" counts 4 but scans 3, and
    // "0\t4096" counts 1 but scans 2.
    const int wanted = c.fields > TRAJ_FIELDS_WITH_DELAY      ? TRAJ_FIELDS_WITH_DELAY
                       : c.fields < TRAJ_FIELDS_WITHOUT_DELAY ? TRAJ_FIELDS_WITHOUT_DELAY
                                                              : c.fields;
    EXPECT_EQ(scan_traj_entry(c.line, wanted, &entry), c.scanned) << '"' << c.line << '"';
    EXPECT_EQ(entry.offset, c.offset) << '"' << c.line << '"';
    EXPECT_EQ(entry.size, c.size) << '"' << c.line << '"';
    EXPECT_EQ(entry.delay_ms, c.delay_ms) << '"' << c.line << '"';
  }
}

TEST(TelemetryLine, ExtentSaturatesInsteadOfOverflowing) {
  EXPECT_EQ(traj_extent({8192, 4096, 0}), 12288);
  EXPECT_EQ(traj_extent({INT64_MAX, 1, 0}), INT64_MAX);
  EXPECT_EQ(traj_extent({INT64_MIN, -1, 0}), INT64_MIN);
  // A negative offset alone does not trigger the clamp; the plain sum is returned.
  EXPECT_EQ(traj_extent({-10, 4, 0}), -6);
}

}  // namespace
