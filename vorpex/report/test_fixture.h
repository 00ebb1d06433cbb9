// Test support: a clean result table, default report settings and a
// scratch worksheet path for every report test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/stream_host.h"
#include "report/report.h"

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    char name[] = "/tmp/report_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    sheet_path_ = dir_ + "/out.xls";
    snprintf(bif_filename, sizeof bif_filename, "%s", sheet_path_.c_str());
  }

  void TearDown() override {
    unlink(sheet_path_.c_str());
    rmdir(dir_.c_str());
    reset();
  }

  // Table, cursor, worksheet position and the settings the reports read,
  // back to their start-up values.
  static void reset() {
    std::memset(report_array, 0, sizeof report_array);
    std::memset(runtimes, 0, sizeof runtimes);
    std::memset(report_darray, 0, sizeof report_darray);
    std::memset(toutput, 0, sizeof toutput);
    toutputindex = 0;
    current_x = current_y = 0;
    max_x = max_y = 0;
    bif_row = bif_column = 0;
    bif_fd = -1;
    reset_settings();
    decide_stream_host();
    command_line[0] = '\0';
  }

  // Stores one result row at the cursor and moves to the next row.
  static void store_row(const std::vector<int64_t> &values) {
    current_x = 0;
    for (int64_t value : values) store_value(value);
    current_x = 0;
    ++current_y;
  }

  std::string dir_, sheet_path_;
};

template <typename F>
std::string captured_stdout(F &&run) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  run();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
