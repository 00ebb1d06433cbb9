// Test 3: reading the file backward, from the last record to the first.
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

[[noreturn]] void short_read(int64_t i) {
  printf("\nError reading block %lld\n", static_cast<long long>(i));
  fail_with("read", EXIT_BACKWARD_SHORT_READ);
}

}  // namespace

void reverse_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *, int64_t *) {
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  const int passes = noretest ? 1 : passes_max;
  double elapsed[passes_max] = {0, 0};
  cpu_account cpu[passes_max];
  record_options options;
  options.lock_rdwr = 1;
  const record_check check = reader_check();
  // Without any per-record option a record is its read, its check and the step back.
  const bool plain_records = no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&cpu[pass]);
    if (Uflag) purge_buffer_cache();
    if (!open_record_file(file, filename, direct_io(O_RDONLY), 0, own_test_file())) {
      printf("\nCan not open temporary file for read\n");
      fail_with("open", EXIT_BACKWARD_OPEN_FAILED);
    }
    if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 0, PROT_READ);
    fsync(file.fd);
    char *const data = mainbuffer;
    const int fd = file.fd;
    const int64_t length = record_bytes;
    if (fetchon) fetchit(data, length);

    double starttime = time_so_far();
    // A file without a whole record has no last record to start from. The
    // last record is the last one the test wrote: a file kept with -+N may
    // run on past it.
    if (!mmapflag && record_count > 0 && lseek(fd, off_t(file.file_bytes - length), SEEK_SET) < 0)
      fail_with("lseek", EXIT_BACKWARD_SEEK_FAILED);
    options.lock_fd = fd;
    options.compute_seconds = 0;
    if (plain_records) {
      for (int64_t i = 0; i < record_count; i++) {
        if (read(fd, data, size_t(length)) != length) short_read(i);
        if (check_record(check, data, length, backward_record(i, record_count), length) != 0)
          exit(EXIT_BACKWARD_VERIFY_FAILED);
        lseek(fd, off_t(-2 * length), SEEK_CUR);
      }
    } else {
      for (int64_t i = 0; i < record_count; i++) {
        const int64_t number = backward_record(i, record_count);
        char *record = before_record(options, data, length, number);
        if (read_record(file, record, length, number * length) != length) short_read(i);
        if (check_record(check, record, length, number, length) != 0)
          exit(EXIT_BACKWARD_VERIFY_FAILED);
        after_record(options, length);
        if (!mmapflag) lseek(fd, off_t(-2 * length), SEEK_CUR);
      }
    }
    elapsed[pass] = finish_pass(file, starttime, options.compute_seconds, false);
    cpu_end(&cpu[pass]);
    rest_after_pass();
  }

  uint64_t rate = pass_rate(elapsed[0], amount_of(record_count, file.file_bytes));
  store_pass(cpu[0], rate);
  print_rate("%8lld", rate);
}
