// Unit tests of run control: the help table, option values and the sweep grid.
// Option cases run in this process from the start-up settings and reset them
// after; the sweep cases run in a forked child (a death test), as the sweep
// also fills the report tables.
#include "control/control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "control/option_scan.h"
#include "report/report.h"

namespace {

TEST(HelpText, HasOneHundredAndTwoLinesWithTheirIndents) {
  int lines = 0;
  while (help_text[lines][0] != '\0') lines++;
  EXPECT_EQ(lines, 102);
  EXPECT_EQ(std::string(help_text[0]).find("Usage: vorpex"), 4u);
  for (int i = 1; i < 12; i++) EXPECT_EQ(std::string(help_text[i]).find('['), 18u) << i;
  EXPECT_STREQ(help_text[12], " ");
  EXPECT_EQ(std::string(help_text[13]), std::string(11, ' ') + "-a  Auto mode");
  EXPECT_EQ(
      std::string(help_text[101]),
      std::string(11, ' ') + "-+C ## Percent of dedup-able within & not across files in buffers.");
}

// Runs `check` in a forked child, from the program's initial settings.
void expect_in_child(const std::function<bool()> &check, const std::string &what) {
  EXPECT_EXIT(exit(check() ? 0 : 1), testing::ExitedWithCode(0), "") << what;
}

void parse(const std::vector<std::string> &args) {
  std::vector<char *> argv = {const_cast<char *>("vorpex")};
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  parse_options(int(argv.size()) - 1, argv.data());
}

std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (auto &a : args) text += a + " ";
  return text;
}

// Parses `args` from the start-up settings and checks the setting `value()`.
struct option_case {
  std::vector<std::string> args;
  int64_t (*value)();
  int64_t expected;
};

// The settings and the banner lines the options add, as at start-up.
void back_to_start_up() {
  reset_settings();
  splash_line = 0;
}

void expect_setting(const option_case &c) {
  back_to_start_up();
  parse(c.args);
  EXPECT_EQ(c.value(), c.expected) << joined(c.args);
  back_to_start_up();
}

TEST(Options, ValuesUnitsAndClamps) {
  const option_case cases[] = {
      {{"-s", "2g"}, [] { return kilobytes64; }, 2097152},
      {{"-s", "1k"}, [] { return kilobytes64; }, 1},
      {{"-s", "0"}, [] { return kilobytes64; }, 512},
      {{"-s", "3m"}, [] { return kilobytes64; }, 3072},
      {{"-s", "+64"}, [] { return kilobytes64; }, 64},
      {{"-s", "-99999999999999999m"}, [] { return kilobytes64; }, 512},  // negative: never scaled
      {{"-s", "4503599627370495"}, [] { return kilobytes64; }, 4503599627370495},  // largest
      {{"-j", "274877906943"}, [] { return stride; }, 274877906943},               // largest
      {{"-r", "4K"}, [] { return reclen; }, 4096},
      {{"-r", "64"}, [] { return reclen; }, 65536},
      {{"-r", "64k"}, [] { return reclen; }, 65536},
      {{"-r", "1m"}, [] { return reclen; }, 1048576},
      {{"-r", "0"}, [] { return reclen; }, 4096},
      {{"-n", "1"}, [] { return minimum_file_size; }, 4},
      {{"-n", "2"}, [] { return minimum_file_size; }, 4},
      {{"-g", "4m"}, [] { return maximum_file_size; }, 4096},
      {{"-q", "0"}, [] { return max_rec_size; }, 16777216},
      {{"-y", "8k"}, [] { return min_rec_size; }, 8192},
      {{"-t", "0"}, [] { return num_child; }, 8},
      {{"-t", "3", "-t", "5", "-t", "2"}, [] { return maxt; }, 5},
      {{"-l", "-4"}, [] { return mint; }, 1},
      {{"-+x", "1"}, [] { return int64_t(multiplier); }, 2},
      {{"-+x", "0"}, [] { return int64_t(multiplier); }, 2},
      {{"-+x", "4"}, [] { return int64_t(multiplier); }, 4},
      {{"-+p", "0"}, [] { return int64_t(pct_read); }, 1},
      {{"-+p", "150"}, [] { return int64_t(pct_read); }, 100},
      {{"-+w", "300"}, [] { return int64_t(dedup); }, 44},
      {{"-+w", "200"}, [] { return int64_t(dedup); }, 0},
      {{"-+C", "-5"}, [] { return int64_t(dedup_compress); }, 0},
      {{"-+S", "0"}, [] { return int64_t(dedup_mseed); }, 1},
      {{"-+q", "-3"}, [] { return rest_val; }, 0},
      {{"-V", "257"}, [] { return int64_t(pattern); }, 0x01010101},
      {{"-V", "165"}, [] { return int64_t(sverify); }, 0},
      {{"-i", "-3"}, [] { return include_test[0]; }, 1},
      {{"-J", "250"}, [] { return int64_t(compute_time * 1000 + 0.5); }, 250},
      {{"-J", "-1"}, [] { return int64_t(compute_flag); }, 0},
      {{"-S", "0"}, [] { return int64_t(cache_size); }, 1048576},
      {{"-S", "2048"}, [] { return int64_t(cache_size); }, 2097152},
      {{"-L", "0"}, [] { return int64_t(cache_line_size); }, 32},
      {{"-d", "-9"}, [] { return delay_start; }, 0},
      {{"-+b", "-s", "64"}, [] { return kilobytes64; }, 64},
      {{"-+a", "word", "-s", "64"}, [] { return kilobytes64; }, 64},
      {{"-Is", "64"}, [] { return kilobytes64; }, 64},  // letters may be grouped
      {{"-s64", "-r8"}, [] { return reclen; }, 8192},   // attached operands
      {{"-s", "64", "junk", "-s", "128"}, [] { return kilobytes64; }, 64},  // stops at a word
      {{"-t", "2", "-F", "a", "b", "-s", "64"}, [] { return kilobytes64; }, 64},
      {{"-A"}, [] { return include_test[1] + RWONLYflag + NOCROSSflag; }, 3},
      {{"-+E"}, [] { return int64_t(no_write + no_unlink + sverify); }, 4},
  };
  for (const auto &c : cases) expect_setting(c);
}

TEST(Options, SeveralSizesKeepTheirRangeEnds) {
  expect_setting({{"-s", "100", "-s", "50", "-s", "200"},
                  [] { return min_file_size * 1000000 + max_file_size * 10 + s_count; },
                  100 * 1000000 + 200 * 10 + 3});
}

TEST(Options, SettingsLinesAreBoundedTo79Characters) {
  back_to_start_up();
  for (int i = 0; i < 200; i++) add_splash("\tline %d\n", i);
  EXPECT_EQ(splash_line, SPLASH_LINES);
  EXPECT_NE(strstr(splash[SPLASH_LINES - 1], "omitted"), nullptr);
  splash_line = 0;
  add_splash("\t%s\n", std::string(300, 'x').c_str());
  EXPECT_EQ(strlen(splash[0]), size_t(SPLASH_WIDTH - 1));
  EXPECT_EQ(splash[0][SPLASH_WIDTH - 2], '\n');
  back_to_start_up();
}

// The default sweep: 146 stored rows, of which 126 are run and 20 are fillers.
int rows_run = 0;
std::vector<std::pair<int64_t, int64_t>> pairs_run;
void count_row(int64_t kilos, int64_t record) {
  rows_run++;
  pairs_run.push_back({kilos, record});
  current_x = 2;  // as if the row had stored its two size cells
}

TEST(Sweep, DefaultGridHasCrossoverAndFillerRows) {
  expect_in_child(
      [] {
        sweep_row = count_row;
        auto_test();
        bool ok = rows_run == 126 && current_y == 146;
        // First file size above the crossover: four fillers for 4..32 KB records.
        int filler_row = 0;
        for (int y = 0; y < 146; y++)
          if (report_array[0][y] == 32768) {
            filler_row = y;
            break;
          }
        const int64_t filler_records[] = {4, 8, 16, 32};
        for (int i = 0; i < 4; i++) ok = ok && report_array[1][filler_row + i] == filler_records[i];
        ok = ok && report_array[21][filler_row] == 0;
        ok = ok && pairs_run.front() == std::make_pair(int64_t(64), int64_t(4096));
        ok = ok && pairs_run.back() == std::make_pair(int64_t(524288), int64_t(16777216));
        return ok;
      },
      "default sweep");
}

struct sweep_case {
  std::vector<std::string> args;
  std::vector<std::pair<int64_t, int64_t>> expected;  // (KB, bytes), in order
};

TEST(Sweep, OptionsShapeTheGrid) {
  const sweep_case cases[] = {
      {{"-a", "-n", "1m", "-g", "4m", "-y", "1m"},
       {{1024, 1048576},
        {2048, 1048576},
        {2048, 2097152},
        {4096, 1048576},
        {4096, 2097152},
        {4096, 4194304}}},
      {{"-a", "-+x", "4", "-g", "1m", "-y", "64k"},
       {{64, 65536}, {256, 65536}, {256, 262144}, {1024, 65536}, {1024, 262144}, {1024, 1048576}}},
      {{"-a", "-g", "128", "-y", "64k", "-q", "64k"}, {{64, 65536}, {128, 65536}}},
      {{"-s", "100", "-s", "50", "-s", "200", "-r", "64"}, {{100, 65536}, {200, 65536}}},
      {{"-s", "256", "-r", "64", "-r", "4", "-r", "128"}, {{256, 65536}, {256, 131072}}},
  };
  for (const auto &c : cases) {
    expect_in_child(
        [&] {
          parse(c.args);
          sweep_given_sizes();
          sweep_row = count_row;
          auto_test();
          return pairs_run == c.expected;
        },
        joined(c.args));
  }
}

// Above the crossover a file size gets one filler per record size of the
// run's list below 64 KB, then the list's record sizes from 64 KB on.
TEST(Sweep, CrossoverFillersAndRowsFollowTheMultiplier) {
  const struct {
    std::vector<std::string> args;
    std::vector<int64_t> filler_kb;
    std::vector<int64_t> record_kb;
  } cases[] = {
      {{"-a", "-n", "32m", "-g", "32m"},
       {4, 8, 16, 32},
       {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384}},
      {{"-a", "-+x", "4", "-n", "32m", "-g", "32m"}, {4, 16}, {64, 256, 1024, 4096, 16384}},
      {{"-a", "-+x", "8", "-n", "32m", "-g", "32m"}, {4, 32}, {256, 2048, 16384}},
      {{"-a", "-+x", "3", "-n", "32m", "-g", "32m"}, {4, 12, 36}, {108, 324, 972, 2916, 8748}},
  };
  for (const auto &c : cases) {
    expect_in_child(
        [&] {
          parse(c.args);
          sweep_row = count_row;
          auto_test();
          const size_t fillers = c.filler_kb.size();
          bool ok = size_t(current_y) == fillers + c.record_kb.size() &&
                    pairs_run.size() == c.record_kb.size();
          for (size_t y = 0; ok && y < fillers; y++)
            ok = report_array[0][y] == 32768 && report_array[1][y] == c.filler_kb[y] &&
                 report_array[21][y] == 0;
          for (size_t i = 0; ok && i < c.record_kb.size(); i++)
            ok = pairs_run[i] == std::make_pair(int64_t(32768), c.record_kb[i] * 1024);
          return ok;
        },
        joined(c.args));
  }
}

TEST(Sweep, NoCrossoverGivesEveryRecordSizeUpToTheFile) {
  expect_in_child(
      [] {
        parse({"-a", "-z", "-n", "32m", "-g", "32m"});
        sweep_row = count_row;
        auto_test();
        // 32 MB file: record sizes 4 KB .. 16 MB, that is 13 rows and no fillers.
        return rows_run == 13 && current_y == 13 && pairs_run.front().second == 4096;
      },
      "-a -z");
}

}  // namespace

namespace {

// The abort path ends the first process with status 0, and an interrupt by
// its signal; a stream process that aborts on an I/O error, or is sent a
// signal, must not look like one that finished.
TEST(AbortPath, StatusDependsOnProcessAndCause) {
  EXPECT_EXIT((myid = getpid(), silent = 1, signal_handler(0)), testing::ExitedWithCode(0), "");
  EXPECT_EXIT((myid = getpid(), silent = 1, signal_handler(SIGINT)),
              testing::KilledBySignal(SIGINT), "");
  EXPECT_EXIT((myid = getpid(), silent = 1, signal_handler(SIGTERM)),
              testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT((myid = getppid(), signal_handler(0)), testing::ExitedWithCode(3), "");
  EXPECT_EXIT((myid = getppid(), signal_handler(SIGTERM)), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT((myid = getppid(), signal_handler(SIGINT)), testing::KilledBySignal(SIGINT), "");
}

}  // namespace
