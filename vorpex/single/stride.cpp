// Test 5: reading records at a fixed stride, wrapping around.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "clock/clock.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

[[noreturn]] void short_read(int64_t i, int fd, ssize_t got, int64_t record, int64_t reclen) {
  printf("\nError reading block %lld, fd= %d Filename %s Read returned %lld\n",
         static_cast<long long>(i), fd, filename, static_cast<long long>(got));
  printf("\nSeeked to %lld Reclen = %lld\n", static_cast<long long>(record),
         static_cast<long long>(reclen));
  fail_with("read", EXIT_STRIDE_SHORT_READ);
}

}  // namespace

void read_stride_perf_test(int64_t kilo64, int64_t reclen, int64_t *, int64_t *) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  int64_t buffer_offset = 0;
  cpu_account cpu;

  if (Uflag) purge_buffer_cache();
  int fd = open_file(filename, direct_io(O_RDONLY), 0, own_test_file());
  if (fd < 0) {
    printf("\nCan not open temporary file for read\n");
    fail_with("open", EXIT_STRIDE_OPEN_FAILED);
  }
  char *map = nullptr;
  if (mmapflag) map = initfile(fd, filebytes, 0, PROT_READ);
  fsync(fd);
  int64_t position = 0;
  int64_t wrap_count = 0;
  buffer = mainbuffer;
  if (fetchon) fetchit(buffer, reclen);

  const record_check check = reader_check();
  // Without any per-record option a record is its read, its check and the move to the next.
  const bool plain_records = no_per_record_file_options();
  double starttime = time_so_far();
  cpu_begin(&cpu);
  double compute_val = 0;
  if (plain_records) {
    char *const record = buffer;
    const int64_t length = reclen;
    const int64_t stride_records = stride;
    for (int64_t i = 0; i < numrecs; i++) {
      const ssize_t got = read(fd, record, size_t(length));
      if (got != length) short_read(i, fd, got, position / length, length);
      if (check_record(check, record, length, position / length, length) != 0)
        exit(EXIT_STRIDE_VERIFY_FAILED);
      const stride_step next = next_stride_position(position + length, &wrap_count, stride_records,
                                                    length, filebytes, numrecs);
      position = next.position;
      if (lseek(fd, off_t(position), SEEK_SET) < 0)
        fail_with("lseek", next.wrapped ? EXIT_STRIDE_WRAP_SEEK_FAILED : EXIT_STRIDE_SEEK_FAILED);
    }
  } else {
    for (int64_t i = 0; i < numrecs; i++) {
      int64_t lock_offset = 0;
      if (rlocking) lock_offset = lock_record_here(fd, 1, reclen);
      if (compute_flag) compute_val += do_compute(compute_time);
      if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
      if (purge) purgeit(buffer, reclen);
      int64_t record = position / reclen;
      if (mmapflag) {
        fill_area(map + position, buffer, int(reclen));
      } else {
        ssize_t got = read(fd, buffer, size_t(reclen));
        if (got != reclen) short_read(i, fd, got, record, reclen);
      }
      if (rlocking) mylockr(fd, 0, 1, lock_offset, reclen);
      position += reclen;
      if (check_record(check, buffer, reclen, record, reclen) != 0) exit(EXIT_STRIDE_VERIFY_FAILED);
      stride_step next =
          next_stride_position(position, &wrap_count, stride, reclen, filebytes, numrecs);
      position = next.position;
      if (!mmapflag && lseek(fd, off_t(position), SEEK_SET) < 0)
        fail_with("lseek", next.wrapped ? EXIT_STRIDE_WRAP_SEEK_FAILED : EXIT_STRIDE_SEEK_FAILED);
    }
  }
  cpu_end(&cpu);
  double elapsed = finish_pass(fd, map, filebytes, starttime, compute_val, reclen, false);

  uint64_t rate = pass_rate(elapsed, amount_of(numrecs, filebytes));
  store_pass(cpu, rate);
  print_rate(" %8lld", rate);
  rest_after_pass();
}
