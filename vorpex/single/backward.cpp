// Test 3: reading the file backward, from the last record to the first.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "clock/clock.h"
#include "control/control.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

[[noreturn]] void short_read(int64_t i) {
  printf("\nError reading block %lld\n", static_cast<long long>(i));
  fail_with("read", EXIT_BACKWARD_SHORT_READ);
}

}  // namespace

void reverse_perf_test(int64_t kilo64, int64_t reclen, int64_t *, int64_t *) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  const int passes = noretest ? 1 : passes_max;
  double elapsed[passes_max] = {0, 0};
  cpu_account cpu[passes_max];
  int64_t buffer_offset = 0;
  const record_check check = reader_check();
  // Without any per-record option a record is its read, its check and the step back.
  const bool plain_records = no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&cpu[pass]);
    if (Uflag) purge_buffer_cache();
    int fd = open_file(filename, direct_io(O_RDONLY), 0, own_test_file());
    if (fd < 0) {
      printf("\nCan not open temporary file for read\n");
      fail_with("open", EXIT_BACKWARD_OPEN_FAILED);
    }
    char *map = nullptr;
    if (mmapflag) map = initfile(fd, filebytes, 0, PROT_READ);
    fsync(fd);
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);

    double starttime = time_so_far();
    // A file without a whole record has no last record to start from. The
    // last record is the last one the test wrote: a file kept with -+N may
    // run on past it.
    if (!mmapflag && numrecs > 0 && lseek(fd, off_t(filebytes - reclen), SEEK_SET) < 0)
      fail_with("lseek", EXIT_BACKWARD_SEEK_FAILED);
    double compute_val = 0;
    if (plain_records) {
      char *const record = buffer;
      const int64_t length = reclen;
      for (int64_t i = 0; i < numrecs; i++) {
        if (read(fd, record, size_t(length)) != length) short_read(i);
        if (check_record(check, record, length, backward_record(i, numrecs), length) != 0)
          exit(EXIT_BACKWARD_VERIFY_FAILED);
        lseek(fd, off_t(-2 * length), SEEK_CUR);
      }
    } else {
      for (int64_t i = 0; i < numrecs; i++) {
        int64_t lock_offset = 0;
        if (rlocking) lock_offset = lock_record_here(fd, 1, reclen);
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        if (purge) purgeit(buffer, reclen);
        int64_t record = backward_record(i, numrecs);
        if (mmapflag) {
          fill_area(map + record * reclen, buffer, int(reclen));
        } else if (read(fd, buffer, size_t(reclen)) != reclen) {
          short_read(i);
        }
        if (check_record(check, buffer, reclen, record, reclen) != 0)
          exit(EXIT_BACKWARD_VERIFY_FAILED);
        if (rlocking) mylockr(fd, 0, 1, lock_offset, reclen);
        if (!mmapflag) lseek(fd, off_t(-2 * reclen), SEEK_CUR);
      }
    }
    elapsed[pass] = finish_pass(fd, map, filebytes, starttime, compute_val, reclen, false);
    cpu_end(&cpu[pass]);
    rest_after_pass();
  }

  uint64_t rate = pass_rate(elapsed[0], amount_of(numrecs, filebytes));
  store_pass(cpu[0], rate);
  print_rate("%8lld", rate);
}
