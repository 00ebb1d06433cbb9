// The allocator of every large buffer, the pause primitive and the small
// integer helpers shared by the whole program.
#include "base/memory.h"

#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/interrupts.h"
#include "base/settings.h"
#include "base/stream_host.h"

namespace {

constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

// Writes `bytes` zero bytes into fd; false on a short or failed write.
bool zero_fill(int fd, int64_t bytes) {
  static const char zeros[65536] = {};
  while (bytes > 0) {
    size_t chunk = static_cast<size_t>(l_min(bytes, static_cast<int64_t>(sizeof zeros)));
    ssize_t written = write(fd, zeros, chunk);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return false;
    }
    bytes -= written;
  }
  return true;
}

}  // namespace

int64_t l_max(int64_t a, int64_t b) { return a > b ? a : b; }

int64_t l_min(int64_t a, int64_t b) { return a < b ? a : b; }

void Poll(int64_t microseconds) {
  struct timeval timeout;
  timeout.tv_sec = static_cast<time_t>(microseconds / MICROSECONDS_PER_SECOND);
  timeout.tv_usec = static_cast<suseconds_t>(microseconds % MICROSECONDS_PER_SECOND);
  select(0, nullptr, nullptr, nullptr, &timeout);
}

void touch_for_writing(char *area, int64_t bytes) {
  volatile char *bytes_of = area;
  for (int64_t offset = 0; offset < bytes; offset += page_size) bytes_of[offset] = bytes_of[offset];
}

char *alloc_mem(int64_t size, int shared) {
  size = l_max(size, page_size);
  // Threads share their process's memory; stream processes and a cluster
  // run's listener and stream need a mapping their driver sees as well.
  if (!shared || current_stream_host() == stream_host::thread)
    return static_cast<char *>(malloc(size));

  // Whole pages, and always one page more than the request.
  size = (size + page_size) & ~(page_size - 1);

  // An interrupt between creating and unlinking the file would leave it behind.
  sigset_t previous;
  block_interrupts(&previous);
  static const char tmp_file_template[] = "mmap_tmp_XXXXXX";
  char tmpl[sizeof tmp_file_template];
  memcpy(tmpl, tmp_file_template, sizeof tmpl);
  int fd = mkstemp(tmpl);
  if (fd < 0) {
    const int create_errno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    printf("Unable to create tmp file\n");
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) != nullptr)
      printf("%s/%s: %s\n", directory, tmp_file_template, strerror(create_errno));
    else
      printf("%s: %s\n", tmp_file_template, strerror(create_errno));
    exit(EXIT_NO_TMP_FILE);
  }
  bool filled = zero_fill(fd, size);
  void *address =
      filled ? mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
             : MAP_FAILED;
  int saved_errno = errno;
  // The mapping keeps the file alive; its name must not outlive this call.
  unlink(tmpl);
  close(fd);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (address == MAP_FAILED) {
    printf("\nUnable to get memory segment\n");
    printf("Error %d\n", saved_errno);
    exit(EXIT_NO_SEGMENT);
  }
  return static_cast<char *>(address);
}

void alloc_pbuf() {
  pbuffer = alloc_mem(3 * static_cast<int64_t>(cache_size), 0);
  if (pbuffer == nullptr) {
    perror("Memory allocation failed:");
    exit(EXIT_NO_PURGE_BUFFER);
  }
  pbuffer = reinterpret_cast<char *>((reinterpret_cast<intptr_t>(pbuffer) + cache_size) &
                                     ~(static_cast<intptr_t>(cache_size) - 1));
}
