// The unmount back-off against a stand-in umount first on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dentra.h"

namespace dentra {
namespace {

std::vector<unsigned> pauses;
unsigned record_pause(unsigned seconds) {
  pauses.push_back(seconds);
  return 0;
}

// The stand-in fails while the count in its failures file lasts.
class Unmount : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dentra_remount_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string script = dir_ + "/umount";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "left=$(cat '" << dir_ << "/failures')\n"
                          << "[ \"$left\" -gt 0 ] || exit 0\n"
                          << "echo $((left - 1)) > '" << dir_ << "/failures'\n"
                          << "exit 32\n";
    chmod(script.c_str(), 0755);
    old_path_ = getenv("PATH");
    setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
    pauses.clear();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  void fail_times(int failures) { std::ofstream(dir_ + "/failures") << failures << "\n"; }

  std::string dir_, old_path_;
};

TEST_F(Unmount, EachFailurePausesOneSecondLongerAndTheNinthIsTheLast) {
  const struct {
    int failures;
    int attempts;
    std::vector<unsigned> pauses;
  } cases[] = {
      {0, 1, {}},
      {3, 4, {1, 2, 3}},
      {8, 9, {1, 2, 3, 4, 5, 6, 7, 8}},
      {100, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // gives up after the 9-second pause
  };
  for (const auto& c : cases) {
    fail_times(c.failures);
    pauses.clear();
    EXPECT_EQ(unmount_with_retries("/mnt/x", record_pause), c.attempts) << c.failures;
    EXPECT_EQ(pauses, c.pauses) << c.failures;
  }
}

// An interrupt during the remount waits for its end, but cuts the back-off short.
TEST_F(Unmount, AnInterruptStopsTheRetriesAndActsWhenTheRemountIsOver) {
  fail_times(100);
  EXPECT_EXIT(
      {
        install_interrupt_handlers();
        remount_started();
        raise(SIGTERM);
        int attempts = unmount_with_retries("/mnt/x", record_pause);
        if (attempts != 1 || !pauses.empty()) exit(3);
        remount_ended();
        exit(4);
      },
      testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace dentra
