/*
 * Runs the platform layer's unbuffered file calls against a real file in a fresh temporary
 * directory. The fixture supplies a block-aligned, patterned buffer and reads the file's size
 * through stat, independently of the handle under test. The tests follow one handle through open,
 * write, seek and read, then cover offsets past 32 bits and the loss of direct mode after a
 * misaligned write.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/unbuffered_file.h"

namespace {

using platform::move_method;
using platform::open_disposition;

constexpr uint32_t block = 4096;

class Unbuffered : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array rather than a
    // string literal.
    char templ[] = "/tmp/vorpex-unbuffered-XXXXXX";
    dir = mkdtemp(templ);
    path = dir + "/file";
    // Aligned to a whole block because direct I/O can reject other addresses; the size is a
    // multiple of the alignment, as aligned_alloc expects.
    data = static_cast<char *>(aligned_alloc(block, 2 * block));
    // 4096 % 26 is 14, so the second block starts with 'o' where the first starts with 'a'. A read
    // from the wrong block therefore fails the comparison.
    for (uint32_t i = 0; i < 2 * block; i++) data[i] = char('a' + i % 26);
  }
  void TearDown() override {
    free(data);
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  int64_t size_on_disk() {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  std::string dir, path;
  char *data = nullptr;
};

TEST_F(Unbuffered, OpenAlwaysCreatesAndKeepsOpenExistingNeedsTheFile) {
  EXPECT_EQ(platform::create_file(path.c_str(), open_disposition::open_existing),
            platform::invalid_file_handle);
  platform::file_handle h = platform::create_file(path.c_str(), open_disposition::open_always);
  ASSERT_NE(h, platform::invalid_file_handle);
  uint32_t done;
  ASSERT_TRUE(platform::write_file(h, data, 2 * block, &done));
  EXPECT_EQ(done, 2 * block);
  EXPECT_TRUE(platform::close_handle(h));

  h = platform::create_file(path.c_str(), open_disposition::open_always);  // no truncation
  EXPECT_EQ(size_on_disk(), 2 * block);
  platform::close_handle(h);
  h = platform::create_file(path.c_str(), open_disposition::open_existing);
  ASSERT_NE(h, platform::invalid_file_handle);
  char *back = static_cast<char *>(aligned_alloc(block, block));
  EXPECT_EQ(platform::set_file_pointer(h, block, move_method::file_begin), block);
  ASSERT_TRUE(platform::read_file(h, back, block, &done));
  EXPECT_EQ(done, block);
  EXPECT_EQ(memcmp(back, data + block, block), 0);
  // A move by 0 reports the position: the seek to 4096 plus the 4096 bytes read gives 8192.
  EXPECT_EQ(platform::set_file_pointer(h, 0, move_method::file_current), 2 * block);
  ASSERT_TRUE(platform::read_file(h, back, block, &done));
  EXPECT_EQ(done, 0u);  // end of file
  free(back);
  platform::close_handle(h);
}

TEST_F(Unbuffered, PositionsBeyondFourGibibytes) {
  platform::file_handle h = platform::create_file(path.c_str(), open_disposition::open_always);
  ASSERT_NE(h, platform::invalid_file_handle);
  // The cast comes before the shift so that it is done in 64 bits. Cut to 32 bits, the offset
  // would come out as 1 GiB + 4096, and the checks below would fail. Being a multiple of the
  // block, it stays aligned.
  const int64_t far = (int64_t(5) << 30) + block;  // past what 32 bits can hold
  EXPECT_EQ(platform::set_file_pointer(h, far, move_method::file_begin), far);
  uint32_t done;
  ASSERT_TRUE(platform::write_file(h, data, block, &done));
  EXPECT_EQ(platform::set_file_pointer(h, 0, move_method::file_current), far + block);
  EXPECT_EQ(size_on_disk(), far + block);
  platform::close_handle(h);
}

// Direct I/O refuses an unaligned buffer; the handle then goes on without it.
TEST_F(Unbuffered, UnalignedTransferFallsBackToSynchronousOnly) {
  platform::file_handle h = platform::create_file(path.c_str(), open_disposition::open_always);
  ASSERT_NE(h, platform::invalid_file_handle);
  if (!platform::is_direct(h)) GTEST_SKIP() << "this file system refuses direct I/O";
  uint32_t done;
  // Only the address is off by one; the length is still a whole block and stays within the
  // two-block buffer.
  ASSERT_TRUE(platform::write_file(h, data + 1, block, &done));
  EXPECT_EQ(done, block);
  EXPECT_FALSE(platform::is_direct(h));
  EXPECT_NE(fcntl(h, F_GETFL) & O_SYNC, 0);
  platform::close_handle(h);
  EXPECT_EQ(size_on_disk(), block);
}

}  // namespace
