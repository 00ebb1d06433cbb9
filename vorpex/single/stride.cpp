// Test 5: reading records at a fixed stride, wrapping around.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

// Reports a read that returned less than a record, including 0 at end of file and -1 on error. i
// counts the reads made, while record is the place in the file, so the two differ once the walk
// has moved by a stride.
[[noreturn]] void short_read(int64_t i, int fd, ssize_t got, int64_t record, int64_t record_bytes) {
  printf("\nError reading block %lld, fd= %d Filename %s Read returned %lld\n",
         static_cast<long long>(i), fd, filename, static_cast<long long>(got));
  printf("\nSeeked to %lld Reclen = %lld\n", static_cast<long long>(record),
         static_cast<long long>(record_bytes));
  fail_with("read", EXIT_STRIDE_SHORT_READ);
}

}  // namespace

// Makes as many reads as the file has whole records, moving to a new place after each one.
// Position is kept in bytes, always at the start of the record to be read next, and
// next_stride_position alone decides where that is.
void read_stride_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *, int64_t *) {
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  record_options options;
  options.lock_rdwr = 1;
  cpu_account cpu;

  if (Uflag) purge_buffer_cache();
  if (!open_record_file(file, filename, direct_io(O_RDONLY), 0, own_test_file())) {
    printf("\nCan not open temporary file for read\n");
    fail_with("open", EXIT_STRIDE_OPEN_FAILED);
  }
  // Mapped for reading only and with extend off, as the file must already hold its data.
  if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 0, PROT_READ);
  fsync(file.fd);
  // The first read happens without a seek, so this has to agree with the offset of a freshly
  // opened descriptor.
  int64_t position = 0;
  int64_t wrap_count = 0;
  char *const data = mainbuffer;
  const int fd = file.fd;
  const int64_t length = record_bytes;
  const int64_t file_bytes = file.file_bytes;
  if (fetchon) fetchit(data, length);
  options.lock_fd = fd;

  const record_check check = reader_check();
  // Without any per-record option a record is its read, its check and the move to the next.
  const bool plain_records = no_per_record_file_options();
  double starttime = time_so_far();
  cpu_begin(&cpu);
  if (plain_records) {
    const int64_t stride_records = stride;
    for (int64_t i = 0; i < record_count; i++) {
      const ssize_t got = read(fd, data, size_t(length));
      if (got != length) short_read(i, fd, got, position / length, length);
      // The record number comes from the position, not from i: at byte 8192 with records of 4096
      // bytes, record 2 is checked, whichever read this is.
      if (check_record(check, data, length, position / length, length) != 0)
        exit(EXIT_STRIDE_VERIFY_FAILED);
      // Takes the position just past the record read, hence the added length. wrap_count is
      // carried from call to call and must not be reset during the walk.
      const stride_step next = next_stride_position(position + length, &wrap_count, stride_records,
                                                    length, file_bytes, record_count);
      position = next.position;
      // The read has advanced the descriptor by one record only, so it must be moved to the new
      // position. The wrapped flag serves just to choose the exit status.
      if (lseek(fd, off_t(position), SEEK_SET) < 0)
        fail_with("lseek", next.wrapped ? EXIT_STRIDE_WRAP_SEEK_FAILED : EXIT_STRIDE_SEEK_FAILED);
    }
  } else {
    for (int64_t i = 0; i < record_count; i++) {
      const int64_t number = position / length;
      char *record = before_record(options, data, length, number);
      const int64_t got = read_record(file, record, length, position);
      if (got != length) short_read(i, fd, ssize_t(got), number, length);
      after_record(options, length);
      if (check_record(check, record, length, number, length) != 0) exit(EXIT_STRIDE_VERIFY_FAILED);
      const stride_step next = next_stride_position(position + length, &wrap_count, stride, length,
                                                    file_bytes, record_count);
      position = next.position;
      // A mapped file needs no seek, because read_record is given the position itself.
      if (!mmapflag && lseek(fd, off_t(position), SEEK_SET) < 0)
        fail_with("lseek", next.wrapped ? EXIT_STRIDE_WRAP_SEEK_FAILED : EXIT_STRIDE_SEEK_FAILED);
    }
  }
  // Ended before finish_pass, so the work done there stays out of the CPU figures.
  cpu_end(&cpu);
  double elapsed = finish_pass(file, starttime, options.compute_seconds, false);

  // The stride does not enter the amount: 16 reads of 4096 bytes count as 65536 bytes wherever
  // they fell.
  uint64_t rate = pass_rate(elapsed, amount_of(record_count, file_bytes));
  store_pass(cpu, rate);
  print_rate(" %8lld", rate);
  rest_after_pass();
}
