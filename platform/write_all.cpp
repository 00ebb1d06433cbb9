/*
 * Repeats write, moving past the bytes each call accepted, until none are left.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void write_all(int fd, const void *bytes, size_t length) {
  const char *next = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t done = write(fd, next, length);
    if (done < 0 && errno == EINTR) continue;
    // Stopping at 0 too avoids looping without progress.
    if (done <= 0) return;
    next += done;
    length -= static_cast<size_t>(done);
  }
}

}  // namespace platform
