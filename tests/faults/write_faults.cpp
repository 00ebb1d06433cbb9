// A preload library that makes writes fail, for the failure paths of the
// end-to-end tests. Only the files whose base name matches a pattern are
// touched, so the program's own output stays intact. Set by the environment:
//   WRITE_FAULT_FILES  fnmatch(3) pattern of the base names whose writes fail
//   WRITE_FAULT_AFTER  how many writes to such files still succeed (default 0:
//                      the first one fails), counted over the process and
//                      every process it forks, so over a whole run
//   WRITE_FAULT_ERRNO  the error of a failed write: ENOSPC (default), EIO,
//                      EDQUOT, EFBIG, or a number
// Covered calls: write, pwrite, pwrite64, writev and fwrite.
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<long> own_count{0};
std::atomic<long> *writes_seen = &own_count;

// Forked processes share the count through an anonymous shared page.
__attribute__((constructor)) void share_count() {
  void *page = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) writes_seen = new (page) std::atomic<long>(0);
}

const char *pattern() { return getenv("WRITE_FAULT_FILES"); }

long writes_allowed() {
  const char *text = getenv("WRITE_FAULT_AFTER");
  return text ? strtol(text, nullptr, 10) : 0;
}

int fault_errno() {
  const char *text = getenv("WRITE_FAULT_ERRNO");
  if (text == nullptr || strcmp(text, "ENOSPC") == 0) return ENOSPC;
  if (strcmp(text, "EIO") == 0) return EIO;
  if (strcmp(text, "EDQUOT") == 0) return EDQUOT;
  if (strcmp(text, "EFBIG") == 0) return EFBIG;
  return int(strtol(text, nullptr, 10));
}

// True when the write to fd should fail: the descriptor names a matching
// file and this process has used up its successful writes to such files.
bool should_fail(int fd) {
  const char *wanted = pattern();
  if (wanted == nullptr || fd < 0) return false;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char *slash = strrchr(target, '/');
  if (fnmatch(wanted, slash ? slash + 1 : target, 0) != 0) return false;
  if (writes_seen->fetch_add(1) < writes_allowed()) return false;
  errno = fault_errno();
  return true;
}

template <typename Function>
Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void *data, size_t count) {
  static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  if (should_fail(fd)) return -1;
  return real(fd, data, count);
}

ssize_t pwrite(int fd, const void *data, size_t count, off_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
  if (should_fail(fd)) return -1;
  return real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t count, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
  if (should_fail(fd)) return -1;
  return real(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec *vector, int count) {
  static auto real = next<ssize_t (*)(int, const struct iovec *, int)>("writev");
  if (should_fail(fd)) return -1;
  return real(fd, vector, count);
}

// The C library's own buffered writes do not call write through the symbol
// table, so fwrite fails as a whole.
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream) {
  static auto real = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
  if (should_fail(fileno(stream))) return 0;
  return real(data, size, count, stream);
}

}  // extern "C"
