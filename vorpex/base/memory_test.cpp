/*
 * Checks the allocator's shared and private paths, the page touching, the pause and the integer
 * helpers. The fixture works in a scratch directory because alloc_mem creates its temporary file
 * in the current one, and it sets the mode flags before decide_stream_host() so that shared
 * requests reach the mapping path. Forked children report through shared memory, a pipe or their
 * exit status, and the parent does the asserting.
 */
#include "base/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/stream_host.h"

namespace {

// Size of the mapping that contains address, from the process's map list.
int64_t mapping_bytes(const char *address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  auto wanted = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0;
    // The end address is exclusive, so an address equal to it belongs to the next mapping.
    if (sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && start <= wanted && wanted < end)
      return static_cast<int64_t>(end - start);
  }
  return -1;
}

bool mmap_tmp_left(const std::filesystem::path &directory) {
  // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    if (entry.path().filename().string().rfind("mmap_tmp_", 0) == 0) return true;
  return false;
}

class SharedSegment : public testing::Test {
 protected:
  void SetUp() override {
    saved_cwd = std::filesystem::current_path();
    char name[] = "/tmp/vorpex-alloc-XXXXXX";
    directory = mkdtemp(name);
    std::filesystem::current_path(directory);
    trflag = 1;
    use_thread = 0;
    decide_stream_host();
  }
  void TearDown() override {
    reset_settings();
    decide_stream_host();
    // Leave the scratch directory before it is deleted.
    std::filesystem::current_path(saved_cwd);
    std::filesystem::remove_all(directory);
  }
  std::filesystem::path saved_cwd, directory;
};

TEST_F(SharedSegment, RoundsUpToWholePagesWithOneMoreAndLeavesNoFile) {
  const struct {
    int64_t request;
    // A request is raised to at least one page, then a page is added and the sum rounded down: 100
    // becomes 4096, then 8192. 12289 + 4096 = 16385 rounds down to 16384, the same as for 12288.
    int64_t mapped;
  } cases[] = {{100, 8192}, {4096, 8192}, {12288, 16384}, {12289, 16384}};
  for (const auto &c : cases) {
    char *segment = alloc_mem(c.request, 1);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(mapping_bytes(segment), c.mapped) << c.request;
    EXPECT_FALSE(mmap_tmp_left(directory));
  }
}

// The size of the status table's segment.
constexpr int64_t SEGMENT_BYTES = 12288;

TEST_F(SharedSegment, ForkedChildWritesAreSeenByTheParent) {
  char *segment = alloc_mem(SEGMENT_BYTES, 1);
  ASSERT_NE(segment, nullptr);
  segment[SEGMENT_BYTES - 1] = 0;
  pid_t child = fork();
  if (child == 0) {
    segment[SEGMENT_BYTES - 1] = 1;
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(segment[SEGMENT_BYTES - 1], 1);
}

TEST_F(SharedSegment, PrivateMemoryWhenNotSharedOrThreads) {
  // Heap memory is not a mapping of its own of the requested size.
  char *plain = alloc_mem(100, 0);
  ASSERT_NE(plain, nullptr);
  // Writing 4096 bytes after asking for 100 is within bounds, since alloc_mem raises small
  // requests to page_size.
  memset(plain, 1, 4096);
  free(plain);
  use_thread = 1;
  decide_stream_host();
  char *threads = alloc_mem(100, 1);
  ASSERT_NE(threads, nullptr);
  memset(threads, 1, 4096);
  free(threads);
  EXPECT_FALSE(mmap_tmp_left(directory));
}

// A forked child that has touched its inherited buffer writes it without faults.
TEST(Helpers, TouchForWritingTakesTheCopyOnWriteFaultsFirst) {
  constexpr int64_t pages = 64;
  std::vector<char> area(size_t(pages * page_size), 7);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  if (child == 0) {
    touch_for_writing(area.data(), int64_t(area.size()));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int64_t offset = 0; offset < int64_t(area.size()); offset += page_size)
      area[size_t(offset)]++;
    getrusage(RUSAGE_SELF, &after);
    const long faults = after.ru_minflt - before.ru_minflt;
    // The loop raises only bytes at page_size steps, so byte 0 goes from 7 to 8 and byte 1 must
    // still be 7.
    const bool kept = area[1] == 7 && area[0] == 8;
    [[maybe_unused]] ssize_t sent = write(pipe_ends[1], &faults, sizeof faults);
    _exit(kept ? 0 : 1);
  }
  // With the parent's write end closed, read returns 0 instead of blocking if the child dies
  // early.
  close(pipe_ends[1]);
  long faults = -1;
  ASSERT_EQ(read(pipe_ends[0], &faults, sizeof faults), ssize_t(sizeof faults));
  close(pipe_ends[0]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0) << "the touch changed the area";
  // Untouched pages would cost about one fault each, near 64; the limit of 16 leaves room for
  // unrelated faults.
  EXPECT_LT(faults, pages / 4);
}

TEST(Helpers, LargerAndSmaller) {
  EXPECT_EQ(l_max(3, 7), 7);
  EXPECT_EQ(l_max(-1, -5), -1);
  EXPECT_EQ(l_min(3, 7), 3);
  // Cut to 32 bits, 1 << 40 would become 0 and be returned instead of 5.
  EXPECT_EQ(l_min(int64_t{1} << 40, 5), 5);
}

TEST(Helpers, PollPausesForTheGivenMicroseconds) {
  auto start = std::chrono::steady_clock::now();
  Poll(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  start = std::chrono::steady_clock::now();
  // Over one second, so Poll must split it into 1 s and 200000 microseconds.
  Poll(1200000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(1200000));
}

}  // namespace
