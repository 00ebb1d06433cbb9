/*
 * Maps a small handle interface onto Linux descriptors, trying direct I/O first. An open or a
 * transfer refused with EINVAL is repeated without O_DIRECT. After a refused transfer the flag is
 * cleared on the descriptor itself, so later reads and writes through it no longer try direct I/O.
 */
#include "platform/unbuffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr mode_t create_permissions = 0640;

// Direct I/O refuses a transfer whose buffer, length or offset is not aligned
// to the logical block with EINVAL; from then on the handle is O_SYNC alone.
bool drop_direct_after(file_handle handle, ssize_t result) {
  if (result >= 0 || errno != EINVAL) return false;
  int flags = fcntl(handle, F_GETFL);
  // With O_DIRECT already off, EINVAL has another cause and a repeat would not help.
  if (flags < 0 || !(flags & O_DIRECT)) return false;
  return fcntl(handle, F_SETFL, flags & ~O_DIRECT) == 0;
}

}  // namespace

file_handle create_file(const char *name, open_disposition disposition, link_rule links) {
  int flags = O_RDWR | O_SYNC;
  if (links == link_rule::refuse) flags |= O_NOFOLLOW;
  if (disposition == open_disposition::open_always) flags |= O_CREAT;
  int fd = open(name, flags | O_DIRECT, create_permissions);
  if (fd < 0 && errno == EINVAL) fd = open(name, flags, create_permissions);
  return fd < 0 ? invalid_file_handle : fd;
}

bool write_file(file_handle handle, const void *buffer, uint32_t length, uint32_t *done) {
  ssize_t n = write(handle, buffer, length);
  // The refused write moved neither bytes nor the position, so the same arguments serve again.
  if (drop_direct_after(handle, n)) n = write(handle, buffer, length);
  *done = n < 0 ? 0 : uint32_t(n);
  // A short write also returns true; callers must compare *done with length.
  return n >= 0;
}

bool read_file(file_handle handle, void *buffer, uint32_t length, uint32_t *done) {
  ssize_t n = read(handle, buffer, length);
  if (drop_direct_after(handle, n)) n = read(handle, buffer, length);
  *done = n < 0 ? 0 : uint32_t(n);
  return n >= 0;
}

int64_t set_file_pointer(file_handle handle, int64_t distance, move_method method) {
  int whence = method == move_method::file_begin ? SEEK_SET : SEEK_CUR;
  // Distance 0 with file_current moves nothing and returns the present position.
  return int64_t(lseek(handle, off_t(distance), whence));
}

bool close_handle(file_handle handle) { return close(handle) == 0; }

bool is_direct(file_handle handle) {
  int flags = fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT);
}

}  // namespace platform
