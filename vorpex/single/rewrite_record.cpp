// Test 4: writing the first record over and over.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "clock/clock.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

constexpr mode_t created_permissions = 0640;

}  // namespace

void rewriterec_perf_test(int64_t kilo64, int64_t reclen, int64_t *, int64_t *) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  int open_flags = O_RDWR | O_CREAT;
  if (oflag) open_flags |= O_SYNC;
  if (odsync) open_flags |= O_DSYNC;
  const bool fill_first = verify || dedup || dedup_interior;
  const bool fill_each = (verify && diag_v) || dedup || dedup_interior;
  int64_t buffer_offset = 0;
  cpu_account cpu;
  // Without any per-record option a record is its write and the seek back.
  const bool plain_records = !fill_each && no_per_record_file_options();

  if (Uflag) purge_buffer_cache();
  int fd = open_file(filename, direct_io(open_flags), created_permissions, own_test_file());
  if (fd < 0) {
    printf("\nCan not open temporary file %s for write.\n", filename);
    fail_with("open", EXIT_REWRITE_RECORD_OPEN_FAILED);
  }
  char *map = nullptr;
  if (mmapflag) map = initfile(fd, filebytes, 1, PROT_READ | PROT_WRITE);
  if (fsync(fd) == -1) abort_with("fsync");
  buffer = mainbuffer;
  if (fetchon) fetchit(buffer, reclen);
  if (fill_first) fill_buffer(buffer, reclen, pattern, sverify, 0);

  double starttime = time_so_far();
  cpu_begin(&cpu);
  double compute_val = 0;
  if (plain_records) {
    const char *const record = buffer;
    const int64_t length = reclen;
    for (int64_t i = 0; i < numrecs; i++) {
      const ssize_t written = write(fd, record, size_t(length));
      if (written != length) write_error(i, fd, written);
      lseek(fd, 0, SEEK_SET);
    }
  } else {
    for (int64_t i = 0; i < numrecs; i++) {
      int64_t lock_offset = 0;
      if (rlocking) lock_offset = lock_record_here(fd, 0, reclen);
      if (compute_flag) compute_val += do_compute(compute_time);
      if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
      if (fill_each) fill_buffer(buffer, reclen, pattern, sverify, 0);
      if (purge) purgeit(buffer, reclen);
      // Mapped or not, every write lands on record 0, which carries record 0's
      // data: the readers of the row still verify every record.
      if (mmapflag) {
        fill_area(buffer, map, int(reclen));
        sync_mapped_record(map, 0, reclen);
      } else {
        ssize_t written = write(fd, buffer, size_t(reclen));
        if (written != reclen) write_error(i, fd, written);
      }
      if (rlocking) mylockr(fd, 0, 0, lock_offset, reclen);
      if (!mmapflag) lseek(fd, 0, SEEK_SET);
    }
  }
  // Not finish_pass: this test ends its CPU accounting between the clock and
  // the untimed flush and close.
  if (include_flush) flush_or_abort(fd, map, filebytes);
  if (include_close) close_or_abort(fd, map, filebytes);
  double elapsed = end_of_interval(starttime, compute_val, reclen);
  cpu_end(&cpu);
  if (!include_close) {
    flush_or_abort(fd, map, filebytes);
    close_or_abort(fd, map, filebytes);
  }

  uint64_t rate = pass_rate(elapsed, amount_of(numrecs, numrecs * reclen));
  store_pass(cpu, rate);
  print_rate(" %8lld", rate);
  rest_after_pass();
}
