/*
 * Runs initfile and mmap_end against a real temporary file and checks the file afterwards through
 * its descriptor. The fixture gives each test a fresh, empty file and removes it again. Tests set
 * the global reclen where initfile has to extend the file, since the extension writes one record
 * of that size. Failures that end the process are run as death tests, which compare the exit
 * status and the message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "single/single.h"

namespace {

// Death tests match standard error; the messages go to standard output.
#define on_stderr(statement) (dup2(2, 1), statement)

class Mapping : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vorpex-map-XXXXXX";
    fd = mkstemp(name);
    // mkstemp has replaced the XXXXXX in place, so the path can be copied only after the call.
    path = name;
  }
  void TearDown() override {
    reset_settings();
    // A test may close fd and reopen the path in another mode; whatever descriptor it leaves here
    // is the one closed.
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  int64_t file_size() {
    struct stat st;
    fstat(fd, &st);
    return st.st_size;
  }
  int fd = -1;
  std::string path;
};

TEST_F(Mapping, ExtendingAnEmptyFileMakesItExactlyTheSize) {
  // The last record is written at 61440, 27000 and 0. The second size is no power of two; in the
  // third the file is a single record.
  const int64_t sizes[][2] = {{4096, 64 * 1024}, {3000, 30000}, {65536, 65536}};  // record, file
  for (const auto &size : sizes) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    reclen = size[0];
    char *map = initfile(fd, size[1], 1, PROT_READ | PROT_WRITE);
    EXPECT_EQ(file_size(), size[1]) << "record " << size[0];
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    map[size[1] - 1] = 'x';  // the whole range is backed by the file
    mmap_end(map, size[1]);
  }
}

TEST_F(Mapping, ExtensionLeavesWhatTheFileHolds) {
  reclen = 4096;
  struct extend_case {
    int64_t before, mapped, after;
  };
  // In the last case the write starts at 40960 - 4096 = 36864: pread returns the 2136 bytes up to
  // 39000 and the rest of the record stays zero.
  const extend_case cases[] = {
      {100000, 40960, 100000},  // longer: untouched
      {40960, 40960, 40960},    // exactly long enough: the last record stays
      {39000, 40960, 40960},    // short by part of a record: only that part is written
  };
  std::string old(size_t(100000), 'r');
  for (const extend_case &c : cases) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, old.data(), size_t(c.before), 0), c.before);
    char *map = initfile(fd, c.mapped, 1, PROT_READ | PROT_WRITE);
    EXPECT_EQ(file_size(), c.after);
    // Only the bytes that were both in the old file and inside the mapping can be compared.
    int64_t kept = std::min(c.before, c.mapped);
    EXPECT_EQ(std::string(map, size_t(kept)), old.substr(0, size_t(kept))) << c.before;
    mmap_end(map, c.mapped);
  }
}

TEST_F(Mapping, WritableMappingIsSharedReadOnlyIsPrivate) {
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  char *map = initfile(fd, 8192, 0, PROT_READ | PROT_WRITE);
  memcpy(map + 4096, "shared", 6);
  mmap_end(map, 8192);
  // Reading through the descriptor shows that the store reached the file; under MAP_PRIVATE it
  // would have stayed in this process.
  char seen[6];
  ASSERT_EQ(pread(fd, seen, 6, 4096), 6);
  EXPECT_EQ(std::string(seen, 6), "shared");

  char *view = initfile(fd, 8192, 0, PROT_READ);
  EXPECT_EQ(std::string(view + 4096, 6), "shared");
  mmap_end(view, 8192);
}

TEST_F(Mapping, FailuresEndWithTheirStatus) {
  reclen = 4096;
  close(fd);
  fd = open(path.c_str(), O_RDONLY);
  // The statement runs in the death test's child process, so neither its exit nor the dup2 touches
  // this one. The extension fails at its write, the descriptor being read-only.
  EXPECT_EXIT(on_stderr(initfile(fd, 8192, 1, PROT_READ | PROT_WRITE)),
              testing::ExitedWithCode(181), "Unable to write file");
  // The file is still empty, so the length check stops the call before mmap.
  EXPECT_EXIT(on_stderr(initfile(fd, 8192, 0, PROT_READ)), testing::ExitedWithCode(168),
              "shorter than 8192 bytes");  // a read past the end would fault
  close(fd);
  fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  // The length now suffices, and mmap itself refuses a descriptor without read access: errno 13 is
  // EACCES, flag 2 is MAP_PRIVATE.
  EXPECT_EXIT(on_stderr(initfile(fd, 8192, 0, PROT_READ)), testing::ExitedWithCode(168),
              "Mapping failed, errno 13 Flags = 2");
}

TEST_F(Mapping, UnmapFailureIsReportedAndSurvived) {
  testing::internal::CaptureStdout();
  mmap_end(reinterpret_cast<char *>(uintptr_t(0x1001)), 4096);  // not page-aligned
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "munmap buffer 1001, size 4096 failed.\n");
}

}  // namespace
