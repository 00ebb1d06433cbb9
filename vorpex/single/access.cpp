// Cache touching and eviction, record copies, POSIX advisory locks and the
// busy-wait compute delay.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/settings.h"
#include "clock/clock.h"
#include "single/single.h"

namespace {

constexpr int fetch_sink_size = 4;
constexpr int purge_sink_size = 200;

}  // namespace

void fetchit(char *record, int64_t length) {
  [[maybe_unused]] volatile char sink[fetch_sink_size];
  int64_t lines = length / cache_line_size;
  for (int64_t k = 0; k < lines; k++) sink[k % fetch_sink_size] = record[k * cache_line_size];
}

// The purge buffer stands at the same offset within a cache-sized window as
// the record buffer, so its lines displace the record's in a cache indexed by
// address modulo cache_size.
void purgeit(char *record, int64_t length) {
  [[maybe_unused]] volatile char sink[purge_sink_size];
  int64_t count = length / cache_line_size;
  int64_t cache_lines = cache_size / cache_line_size;
  if (cache_lines < count) count = cache_lines;
  if (count <= 0 || pbuffer == nullptr) return;
  const char *start = pbuffer + (reinterpret_cast<uintptr_t>(record) & uintptr_t(cache_size - 1));
  for (int64_t k = 0; k < count; k++) sink[k % purge_sink_size] = start[k * cache_line_size];
}

// A telemetry entry of 0 bytes may meet an empty mapping (no address at all).
void fill_area(const char *src, char *dest, int length) {
  if (length > 0) memcpy(dest, src, size_t(length));
}

int mylockr(int fd, int op, int rdwr, int64_t offset, int64_t size) {
  struct flock lock {};
  lock.l_type = op == 0 ? F_UNLCK : (rdwr != 0 ? F_RDLCK : F_WRLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(size);  // 0: to the end of the file and beyond
  lock.l_pid = getpid();
  return fcntl(fd, F_SETLKW, &lock);
}

int mylockf(int fd, int op, int rdwr) { return mylockr(fd, op, rdwr, 0, 0); }

// Spins on the wall clock rather than sleeping, so the delay is exact and the
// caller can subtract what was actually spent.
float do_compute(float delay_seconds) {
  if (delay_seconds <= 0) return 0;
  double start = time_so_far();
  double spent;
  do {
    spent = time_so_far() - start;
  } while (spent < delay_seconds);
  return float(spent);
}
