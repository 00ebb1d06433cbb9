/*
 * Replaces umount and mount with shell scripts found first on PATH, so the retry and remount code
 * runs for real without touching a file system. The fixture writes the scripts into a fresh
 * directory, and they talk to the tests through two files there: a failure budget that is read and
 * lowered, and a log that grows by one line per run. Pauses go to a recorder instead of sleep,
 * except in the test that calls purge_buffer_cache, where both utilities succeed at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/settings.h"
#include "single/single.h"

namespace {

// Global because the pause hook is a plain function pointer and can carry no state of its own.
std::vector<unsigned> pauses;
unsigned record_pause(unsigned seconds) {
  pauses.push_back(seconds);
  return 0;
}

// Stand-ins for the system's utilities, first on PATH: each logs its name,
// its argument count and its first argument, then fails while its failure
// budget lasts.
class Utilities : public testing::Test {
 protected:
  // The new directory goes in front of the old PATH, so a lookup of umount or mount finds the
  // script before the system's utility.
  void SetUp() override {
    char templ[] = "/tmp/vorpex-remount-XXXXXX";
    dir = mkdtemp(templ);
    log = dir + "/log";
    for (const char *name : {"umount", "mount", "flaky"}) {
      std::string script = dir + "/" + name;
      // With a budget of 3 the script exits 32 three times, leaving 2, 1 and 0 in the file, and
      // the fourth run exits 0. With no budget file it succeeds at once.
      std::ofstream(script) << "#!/bin/sh\n"
                            << "printf '%s %s [%s]\\n' " << name << " \"$#\" \"$1\" >> '" << log
                            << "'\n"
                            << "left=$(cat '" << dir << "/failures' 2>/dev/null || echo 0)\n"
                            << "[ \"$left\" -gt 0 ] || exit 0\n"
                            << "echo $((left - 1)) > '" << dir << "/failures'\n"
                            << "exit 32\n";
      chmod(script.c_str(), 0755);
    }
    old_path = getenv("PATH");
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    pauses.clear();
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  void fail_times(int failures) { std::ofstream(dir + "/failures") << failures << "\n"; }
  std::string log_text() {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir, log, old_path;
};

// Budgets 8 and 100 both give 9 runs; only the recorded pauses tell a success on the ninth run
// from giving up after it.
TEST_F(Utilities, RetryScheduleSleepsOneSecondLongerEachTime) {
  struct schedule_case {
    int failures;
    int runs;
    std::vector<unsigned> pauses;
  };
  const schedule_case cases[] = {
      {0, 1, {}},
      {3, 4, {1, 2, 3}},
      {8, 9, {1, 2, 3, 4, 5, 6, 7, 8}},
      {100, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // gives up after the 9-second sleep
  };
  for (const schedule_case &c : cases) {
    fail_times(c.failures);
    pauses.clear();
    EXPECT_EQ(run_with_retries("flaky", "/mnt/x", record_pause), c.runs) << c.failures;
    EXPECT_EQ(pauses, c.pauses) << c.failures;
  }
}

TEST_F(Utilities, MissingProgramCountsAsFailure) {
  EXPECT_EQ(run_with_retries("vorpex-no-such-program", "/mnt/x", record_pause), 9);
}

TEST_F(Utilities, MountPointStaysOneArgumentWithoutAShell) {
  // A shell would split this name at its blanks and run the embedded touch; the logged argument
  // count of 1 and the absent file show that neither happened.
  const std::string odd = "/mnt/with blanks;$(touch " + dir + "/pwned)`id`|*";
  snprintf(mountname, sizeof mountname, "%s", odd.c_str());
  purge_buffer_cache();
  EXPECT_EQ(log_text(), "umount 1 [" + odd + "]\nmount 1 [" + odd + "]\n");
  EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
  mountname[0] = 0;
}

// After the last retry the run ends, once, with the mount point and what the
// utility did, and without its test file: no figure of a warm cache follows.
TEST_F(Utilities, RemountThatKeepsFailingEndsTheRunWithoutTheTestFile) {
  snprintf(mountname, sizeof mountname, "%s", "/mnt/x");
  const std::string test_file = dir + "/test file", output = dir + "/output";
  snprintf(filename, sizeof filename, "%s", test_file.c_str());
  std::ofstream(test_file) << "records\n";
  fail_times(100);
  // The exit happens in a child process, so the redirected stdout and the recorded pauses stay
  // there; the parent checks only what reached the disk.
  EXPECT_EXIT(
      {
        if (freopen(output.c_str(), "w", stdout) == nullptr) exit(90);
        remount_file_system(record_pause);
      },
      testing::ExitedWithCode(EXIT_REMOUNT_FAILED), "");
  std::ifstream in(output);
  std::stringstream printed;
  printed << in.rdbuf();
  EXPECT_EQ(printed.str(), "\nRemount failed: /mnt/x: umount exited with status 32\n");
  EXPECT_NE(access(test_file.c_str(), F_OK), 0);
  // The leading newline keeps the search from matching the tail of "umount".
  EXPECT_EQ(log_text().find("\nmount "), std::string::npos) << "no mount after a failed umount";
}

}  // namespace
