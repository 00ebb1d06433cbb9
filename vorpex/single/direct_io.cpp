// Direct I/O (-I): the test files bypass the page cache. What a file system
// refuses is found out at start-up, before any test, never by a fallback.
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "single/single.h"

namespace {

// The directory that holds the path (dirname works on a copy).
std::string directory_of(const char *path) {
  std::string copy(path);
  return dirname(copy.data());
}

}  // namespace

bool set_direct_io(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

// An unnamed temporary file in the test file's directory answers for its
// file system and leaves no name behind, whatever happens.
direct_io_support probe_direct_io(const char *test_file) {
  const std::string directory = directory_of(test_file);
  const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_DIRECT, 0600);
  if (fd < 0) {
    if (errno != EINVAL) return {direct_io_answer::unknown, 0};
    // EINVAL may also mean no unnamed files here: ask once more without O_DIRECT.
    const int plain = open(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (plain < 0) return {direct_io_answer::unknown, 0};
    close(plain);
    return {direct_io_answer::refused, 0};
  }
  struct statx attributes;
  int64_t alignment = 0;
  bool reported = statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &attributes) == 0 &&
                  (attributes.stx_mask & STATX_DIOALIGN) != 0;
  if (reported) {
    alignment = attributes.stx_dio_offset_align;
    if (attributes.stx_dio_mem_align > alignment) alignment = attributes.stx_dio_mem_align;
  }
  close(fd);
  // An alignment of 0 is the file system saying it has no direct I/O for this file.
  if (reported && attributes.stx_dio_offset_align == 0) return {direct_io_answer::refused, 0};
  return {direct_io_answer::taken, alignment};
}
