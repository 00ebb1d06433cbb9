#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/settings.h"
#include "single/single.h"

namespace {

constexpr int64_t test_page = 4096;

// Two pages, the second inaccessible: a read past the first page faults.
struct guarded_page {
  char *base;
  guarded_page() {
    base = static_cast<char *>(
        mmap(nullptr, 2 * test_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base + test_page, test_page, PROT_NONE);
  }
  ~guarded_page() { munmap(base, 2 * test_page); }
  char *end() { return base + test_page; }
};

// The cache settings a case changes go back to their start-up values, and
// the purge buffer (runtime state) to the one before.
struct cache_settings {
  char *saved_pbuffer = pbuffer;
  ~cache_settings() {
    reset_settings();
    pbuffer = saved_pbuffer;
  }
};

// purgeit reads one byte per cache line from the purge buffer, starting at
// the record buffer's offset within the cache. Each case leaves room for
// exactly the lines it may read before a guard page; one more read faults.
TEST(Purgeit, ReadsAtMostOneCacheOfLines) {
  struct bound_case {
    int64_t length;
    int64_t lines_allowed;
  };
  const bound_case cases[] = {
      {31, 0},  // shorter than a line: nothing at all
      {32, 1},
      {320, 10},
      {1 << 20, 32},  // longer than the 1 KB cache: one cache of lines
  };
  for (const bound_case &c : cases) {
    EXPECT_EXIT(
        {
          guarded_page guard;
          cache_size = 1024;
          cache_line_size = 32;
          char *record = reinterpret_cast<char *>(uintptr_t(0x10000) + 96);  // cache offset 96
          pbuffer = guard.end() - 96 - (c.lines_allowed > 0 ? (c.lines_allowed - 1) * 32 + 1 : 0);
          purgeit(record, c.length);
          exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "length " << c.length;
  }
}

TEST(Purgeit, OneLinePastTheRoomFaults) {
  EXPECT_DEATH(
      {
        guarded_page guard;
        cache_size = 1024;
        cache_line_size = 32;
        pbuffer = guard.end() - 9 * 32;  // room for 9 lines
        purgeit(reinterpret_cast<char *>(uintptr_t(0x10000)), 10 * 32);
      },
      "");
}

TEST(Fetchit, TouchesOnlyWholeLinesAndChangesNothing) {
  cache_settings saved;
  guarded_page guard;
  cache_line_size = 32;
  char *start = guard.end() - 10 * 32;
  for (int i = 0; i < 10 * 32; i++) start[i] = char(i);
  fetchit(start, 10 * 32 + 31);  // the partial line past the tenth is not read
  for (int i = 0; i < 10 * 32; i++) ASSERT_EQ(start[i], char(i));
}

TEST(DoCompute, ZeroDelayReturnsAtOnce) { EXPECT_EQ(do_compute(0), 0.0f); }

TEST(DoCompute, SpinsAtLeastTheDelay) {
  auto before = std::chrono::steady_clock::now();
  float spent = do_compute(0.01f);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(spent, 0.01f);
  EXPECT_GE(wall, 0.0099);
}

// What another process sees of the locks: its lock type at the range, or
// F_UNLCK where it would be granted.
int lock_seen_by_other(int fd, short type, int64_t start, int64_t length) {
  pid_t child = fork();
  if (child == 0) {
    struct flock probe {};
    probe.l_type = type;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    if (fcntl(fd, F_GETLK, &probe) != 0) _exit(100);
    _exit(probe.l_type == F_UNLCK ? 0 : probe.l_type == F_RDLCK ? 1 : 2);
  }
  int status;
  waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

class Locks : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vorpex-locks-XXXXXX";
    fd = mkstemp(name);
    unlink(name);
    ASSERT_EQ(ftruncate(fd, 8 * test_page), 0);
  }
  void TearDown() override { close(fd); }
  int fd = -1;
};

TEST_F(Locks, WholeFileWriteLockExcludesEverything) {
  ASSERT_EQ(mylockf(fd, 1, 0), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, 0, 1), 2);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, int64_t(1) << 40, 1), 2);  // past the end too
  ASSERT_EQ(mylockf(fd, 0, 0), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_WRLCK, 0, 0), 0);
}

TEST_F(Locks, WholeFileReadLockAdmitsReaders) {
  ASSERT_EQ(mylockf(fd, 1, 1), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, 0, 0), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_WRLCK, 0, 1), 1);
  ASSERT_EQ(mylockf(fd, 0, 1), 0);
}

TEST_F(Locks, RecordLockCoversItsRangeOnly) {
  ASSERT_EQ(mylockr(fd, 1, 0, test_page, test_page), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, test_page - 1, 1), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, test_page, 1), 2);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, 2 * test_page - 1, 1), 2);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, 2 * test_page, 1), 0);
  ASSERT_EQ(mylockr(fd, 0, 0, test_page, test_page), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, test_page, 1), 0);
}

TEST_F(Locks, SizeZeroLocksToTheEndAndBeyond) {
  ASSERT_EQ(mylockr(fd, 1, 0, 3 * test_page, 0), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, 3 * test_page - 1, 1), 0);
  EXPECT_EQ(lock_seen_by_other(fd, F_RDLCK, int64_t(1) << 40, 1), 2);
}

TEST(FillArea, CopiesExactlyTheLength) {
  char source[16] = "abcdefghijklmno";
  char dest[16] = {};
  fill_area(source, dest, 5);
  EXPECT_EQ(std::string(dest), "abcde");
}

}  // namespace
