/*
 * Drives the telemetry reader through real trace files in a temporary directory. Each test writes
 * its text with read_file or write_file, which also put the path into the setting the reader
 * opens, then runs the start-up inspection or replays entries with get_traj. Inputs that end the
 * process run in death tests, which check both exit status and message. The reader keeps its
 * counts in program-wide variables, so the fixture clears them around each test.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/settings.h"

namespace {

// Death tests match standard error; the telemetry messages go to standard output.
#define EXPECT_EXIT_PRINTING(statement, status, message) \
  EXPECT_EXIT(                                           \
      {                                                  \
        fflush(stdout);                                  \
        dup2(STDERR_FILENO, STDOUT_FILENO);              \
        myid = getpid(); /* a quiet first process */     \
        silent = 1;                                      \
        statement;                                       \
      },                                                 \
      testing::ExitedWithCode(status), message)

// The comment is skipped and the first entry has two fields. The furthest extent is 8192 + 4096 =
// 12288, and the 5 is a delay of 0.005 seconds.
const std::string WRITE_TRACE = "# offset size [delay]\n0 4096\n8192 4096 5\n";

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/telemetry_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    reset();
  }

  void TearDown() override {
    if (stream_ != nullptr) fclose(stream_);
    // A test may have written one trace, both or neither; unlink just fails for an absent one, and
    // the directory must be empty before rmdir.
    for (const char *name : {"read.trace", "write.trace"}) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
    reset();
  }

  // The size scans add to the entry counts instead of setting them, so a count left by one test
  // would show up in the next.
  static void reset() {
    reset_settings();
    r_traj_items = w_traj_items = 0;
    r_traj_ops = w_traj_ops = 0;
    r_traj_fsize = w_traj_fsize = 0;
  }

  void read_file(const std::string &text) { write_text("read.trace", text, read_traj_filename); }
  void write_file(const std::string &text) { write_text("write.trace", text, write_traj_filename); }

  // An ASSERT in a helper returns from the helper alone; the calling test goes on after the
  // failure is recorded.
  void write_text(const char *name, const std::string &text, char *setting) {
    const std::string path = dir_ + "/" + name;
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    fclose(file);
    snprintf(setting, MAXNAMESIZE, "%s", path.c_str());
  }

  std::string missing_path() const { return dir_ + "/missing.trace"; }

  std::string dir_;
  FILE *stream_ = nullptr;
};

TEST_F(TelemetryTest, WriteTraceWithCommentAndTwoEntries) {
  write_file(WRITE_TRACE);
  w_traj_flag = 1;
  traj_vers();
  EXPECT_EQ(w_traj_items, 2);
  EXPECT_EQ(w_traj_size(), 12288);
  EXPECT_EQ(w_traj_ops, 2);
  EXPECT_EQ(w_traj_fsize, 12288);

  stream_ = open_w_traj();
  ASSERT_NE(stream_, nullptr);
  float delay = 0.25f;  // the -J delay
  int64_t size = 0;
  for (int pass = 0; pass < 2; pass++) {
    // get_traj reads on from the stream's position, so each pass has to start again at the top, as
    // write_perf_test does.
    rewind(stream_);
    EXPECT_EQ(get_traj(stream_, &size, &delay), 0);
    EXPECT_EQ(size, 4096);
    // A two-field entry keeps the delay in force: -J's first, then the last entry's.
    EXPECT_FLOAT_EQ(delay, pass == 0 ? 0.25f : 0.005f);
    EXPECT_EQ(get_traj(stream_, &size, &delay), 8192);
    EXPECT_EQ(size, 4096);
    EXPECT_FLOAT_EQ(delay, 0.005f);
  }
  // Both entries are used up, so the next call meets the end of the file; that ends the run with
  // status 0, not an error status.
  EXPECT_EXIT_PRINTING(get_traj(stream_, &size, &delay), 0,
                       "\n\n\tEarly end of telemetry file. Results not accurate.\n");
}

TEST_F(TelemetryTest, ReadTracePassesReplayTheSameEntries) {
  read_file("0 512\n4096 1024 2\n\n# again\n1024 4096\n65536 8192\n8192 512 \n");
  r_traj_size();
  EXPECT_EQ(r_traj_ops, 5);
  // The largest extent belongs to the fourth entry, not the last one, whose 8192 + 512 is far
  // smaller.
  EXPECT_EQ(r_traj_fsize, 65536 + 8192);
  r_traj_size();  // counts add up, the size does not
  EXPECT_EQ(r_traj_ops, 10);
  EXPECT_EQ(r_traj_fsize, 65536 + 8192);

  stream_ = open_r_traj();
  const int64_t offsets[] = {0, 4096, 1024, 65536, 8192};
  const int64_t sizes[] = {512, 1024, 4096, 8192, 512};
  // The last entry's trailing blank makes its newline a third field. get_traj therefore stores a
  // delay, and as no number was scanned it is the entry's default 0 instead of the 0.002 in force.
  const float delays[] = {1.5f, 0.002f, 0.002f, 0.002f, 0};  // the blank-ended entry scans no delay
  for (int pass = 0; pass < 2; pass++) {
    rewind(stream_);
    // Set again for each pass, because the first entry has no delay and must hand this value back
    // unchanged.
    float delay = 1.5f;
    for (int i = 0; i < 5; i++) {
      int64_t size = -1;
      EXPECT_EQ(get_traj(stream_, &size, &delay), offsets[i]) << "pass " << pass << " entry " << i;
      EXPECT_EQ(size, sizes[i]);
      EXPECT_FLOAT_EQ(delay, delays[i]);
    }
  }
}

TEST_F(TelemetryTest, VersionIsTheFieldCountOfTheFirstEntry) {
  read_file("# comment\n\n0 4096 3\n0 4096\n");
  write_file(WRITE_TRACE);
  r_traj_flag = w_traj_flag = 1;
  traj_vers();
  EXPECT_EQ(r_traj_items, 3);
  EXPECT_EQ(w_traj_items, 2);

  // A read file without entries ends the inspection before the write file.
  read_file("# nothing but comments\n\n");
  write_file("0 4096 3\n");
  // Neither trace could yield 7, so finding it afterwards shows that the count was not touched.
  r_traj_items = w_traj_items = 7;
  traj_vers();
  EXPECT_EQ(r_traj_items, 7);
  EXPECT_EQ(w_traj_items, 7);
}

TEST_F(TelemetryTest, MalformedSizeScansEndTheRun) {
  struct {
    const char *what;
    bool read_side;
    const char *text;
    int status;
    const char *message;
  } const cases[] = {
      {"read tab", true, "# comment\n0\t4096\n", 0,
       "\n\tInvalid read telemetry file entry. Line 2$"},
      {"read one field", true, "0 4096\n\n12\n", 0,
       "\n\tInvalid read telemetry file entry. Line 3$"},
      {"read four fields", true, "0 4096\n1 2 3 4\n", 178,
       "\n\tInvalid read telemetry file. Line 2\n"},
      {"write tab", false, "0\t4096\n", 0, "\n\tInvalid write telemetry file entry. Line 1\n"},
      {"write four fields", false, "#\n0 1 2 3\n", 174,
       "\n\tInvalid write telemetry file entry. Line 2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_side) {
      read_file(c.text);
      // The scan runs in a child process, so the counts it changes there do not reach the later
      // cases.
      EXPECT_EXIT_PRINTING(r_traj_size(), c.status, c.message);
    } else {
      write_file(c.text);
      EXPECT_EXIT_PRINTING(w_traj_size(), c.status, c.message);
    }
  }
}

// Replay is stricter on one field than the size scans: it exits with 178 where they end with 0.
// "\t \n" counts as two fields, the tab and the newline, so it passes the count check and ends
// only when the scan finds no number. The quoted line keeps its own newline, hence the break
// before " <".
TEST_F(TelemetryTest, MalformedReplayedEntriesEndTheRun) {
  struct {
    const char *text;
    int status;
    const char *message;
  } const cases[] = {
      {"1 2 3 4\n", 178, "\n\tInvalid entry in telemetry file. > 1 2 3 4\n <\n"},
      {"#\n0\t4096\n", 178, "\n\tInvalid entry in telemetry file. > 0\t4096\n <\n"},
      {"\t \n", 0, "Early end of telemetry file. Results not accurate.\n"},
      {"# only a comment\n", 0, "Early end of telemetry file. Results not accurate.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    read_file(c.text);
    FILE *stream = open_r_traj();
    int64_t size;
    float delay;
    EXPECT_EXIT_PRINTING(get_traj(stream, &size, &delay), c.status, c.message);
    fclose(stream);
  }
}

TEST_F(TelemetryTest, FilesThatCannotBeOpened) {
  const std::string missing = missing_path();
  snprintf(read_traj_filename, MAXNAMESIZE, "%s", missing.c_str());
  snprintf(write_traj_filename, MAXNAMESIZE, "%s", missing.c_str());
  const std::string read_message = "Unable to open read telemetry file \"" + missing + "\"\n";
  const std::string write_message = "Unable to open write telemetry file \"" + missing + "\"\n";
  EXPECT_EXIT_PRINTING(open_r_traj(), 174, read_message);
  EXPECT_EXIT_PRINTING(r_traj_size(), 174, read_message);
  // The same missing file gives 175 when opened for replay but 174 when opened for the size scan
  // below.
  EXPECT_EXIT_PRINTING(open_w_traj(), 175, write_message);
  EXPECT_EXIT_PRINTING(w_traj_size(), 174, write_message);
  r_traj_flag = 1;
  EXPECT_EXIT_PRINTING(traj_vers(), 174, read_message);
  // traj_vers exits at the first file it cannot open, so the read side has to be off for the write
  // side to be reached.
  r_traj_flag = 0;
  w_traj_flag = 1;
  EXPECT_EXIT_PRINTING(traj_vers(), 174, write_message);
}

TEST_F(TelemetryTest, LinesLongerThanTheLimitAreRefused) {
  // 199 characters, the newline and the NUL fill the 201-byte buffer exactly, so this line is
  // still accepted.
  const std::string longest(199, '#');
  read_file(longest + "\n0 4096\n");
  r_traj_size();
  EXPECT_EQ(r_traj_ops, 1);

  // An over-long comment would otherwise be replayed as an entry in pieces.
  const std::string too_long = longest + "#";
  const std::string message = "line 2 is longer than 199 characters.\n";
  read_file("0 4096\n" + too_long + "\n1 2\n");
  // Here the long line is also the last and has no newline; its 200 characters are refused all the
  // same.
  write_file("0 4096\n" + too_long);
  r_traj_flag = 1;
  EXPECT_EXIT_PRINTING(r_traj_size(), 178, message);
  EXPECT_EXIT_PRINTING(w_traj_size(), 178, message);
  // traj_vers stops at the first entry, so the long line must come before any entry to be met.
  // Length is checked before comments are skipped, so the leading '#' does not excuse it.
  read_file("#\n" + too_long + "\n");
  EXPECT_EXIT_PRINTING(traj_vers(), 178, message);
  FILE *stream = open_r_traj();
  int64_t size;
  EXPECT_EXIT_PRINTING(get_traj(stream, &size, nullptr), 178,
                       "Telemetry file line longer than 199 characters. > #");
  fclose(stream);
}

}  // namespace
