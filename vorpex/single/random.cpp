// Test 2: random read (pass 0) and random write (pass 1) of every record once.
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

constexpr mode_t created_permissions = 0640;

// Without an order table the record numbers are drawn as the passes go, so
// records may repeat; the write pass draws from the standard generator.
uint64_t fallback_write_draw(int64_t numrecs) {
  uint64_t r1 = uint64_t(rand()), r2 = uint64_t(rand()), r3 = uint64_t(rand());
  return ((r1 << 32) | (r2 << 16) | r3) % uint64_t(numrecs);
}

[[noreturn]] void short_read(int64_t offset) {
  printf("\nError reading block at %lld\n", static_cast<long long>(offset));
  fail_with("read", EXIT_RANDOM_SHORT_READ);
}

[[noreturn]] void random_write_error(int64_t offset, ssize_t written) {
  printf("\nError writing block at %lld\n", static_cast<long long>(offset));
  if (written == -1) perror("write");
  abort_run();
}

}  // namespace

void random_perf_test(int64_t kilo64, int64_t reclen, int64_t *, int64_t *) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  // Built before the first pass: the timed loops only look it up.
  uint64_t *order = nullptr;
  if (numrecs > 0) {
    order = static_cast<uint64_t *>(malloc(size_t(numrecs) * sizeof(uint64_t)));
    if (order != nullptr)
      build_random_order(order, numrecs);
    else
      fputs("Random uniqueness fallback.\n", stderr);
  }
  int open_flags = O_RDWR | O_CREAT;
  if (oflag) open_flags |= O_SYNC;
  if (odsync) open_flags |= O_DSYNC;
  const int passes = no_write ? 1 : passes_max;
  const bool fill_first = verify || dedup || dedup_interior;
  const bool fill_each = (verify && diag_v) || dedup || dedup_interior;
  pass_results results;
  int64_t buffer_offset = 0;
  const record_check check = reader_check();
  // Without any per-record option a record is its seek, its transfer and (read) its check.
  const bool plain_records = order != nullptr && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    int fd = open_file(filename, direct_io(open_flags), created_permissions, own_test_file());
    if (fd < 0) {
      printf("\nCan not open temporary file for read/write\n");
      fail_with("open", EXIT_RANDOM_OPEN_FAILED);
    }
    char *map = nullptr;
    if (mmapflag) map = initfile(fd, filebytes, 0, PROT_READ | PROT_WRITE);
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);
    // The fallback draws of the read pass repeat the same sequence each call.
    init_by_array64(random_order_key, random_order_key_length);
    double compute_val = 0;

    double starttime = time_so_far();
    char *const data = buffer;
    const int64_t length = reclen;
    if (pass == 0 && plain_records) {
      for (int64_t i = 0; i < numrecs; i++) {
        const int64_t record = int64_t(order[i]);
        const int64_t offset = record * length;
        if (lseek(fd, off_t(offset), SEEK_SET) < 0) fail_with("lseek", EXIT_RANDOM_SEEK_FAILED);
        if (read(fd, data, size_t(length)) != length) short_read(offset);
        if (check_record(check, data, length, record, length) != 0) exit(EXIT_RANDOM_VERIFY_FAILED);
      }
    } else if (pass == 0) {
      for (int64_t i = 0; i < numrecs; i++) {
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        if (purge) purgeit(buffer, reclen);
        uint64_t record = order != nullptr ? order[i] : genrand64_int64() % uint64_t(numrecs);
        offset64 = int64_t(record) * reclen;
        if (!mmapflag && lseek(fd, off_t(offset64), SEEK_SET) < 0)
          fail_with("lseek", EXIT_RANDOM_SEEK_FAILED);
        int64_t lock_offset = 0;
        if (rlocking) lock_offset = lock_record_here(fd, 1, reclen);
        if (mmapflag) {
          fill_area(map + offset64, buffer, int(reclen));
        } else if (read(fd, buffer, size_t(reclen)) != reclen) {
          short_read(offset64);
        }
        if (check_record(check, buffer, reclen, offset64 / reclen, reclen) != 0)
          exit(EXIT_RANDOM_VERIFY_FAILED);
        if (rlocking) mylockr(fd, 0, 1, lock_offset, reclen);
      }
    } else if (plain_records && !fill_each) {
      if (fill_first) fill_buffer(data, length, pattern, sverify, 0);
      for (int64_t i = 0; i < numrecs; i++) {
        const int64_t offset = int64_t(order[i]) * length;
        lseek(fd, off_t(offset), SEEK_SET);
        const ssize_t written = write(fd, data, size_t(length));
        if (written != length) random_write_error(offset, written);
      }
    } else {
      if (fill_first) fill_buffer(buffer, reclen, pattern, sverify, 0);
      for (int64_t i = 0; i < numrecs; i++) {
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        uint64_t record = order != nullptr ? order[i] : fallback_write_draw(numrecs);
        offset64 = int64_t(record) * reclen;
        if (purge) purgeit(buffer, reclen);
        if (fill_each) fill_buffer(buffer, reclen, pattern, sverify, offset64 / reclen);
        if (!mmapflag) lseek(fd, off_t(offset64), SEEK_SET);
        int64_t lock_offset = 0;
        if (rlocking) lock_offset = lock_record_here(fd, 0, reclen);
        if (mmapflag) {
          fill_area(buffer, map + offset64, int(reclen));
          sync_mapped_record(map, offset64, reclen);
        } else {
          ssize_t written = write(fd, buffer, size_t(reclen));
          if (written != reclen) random_write_error(offset64, written);
        }
        if (rlocking) mylockr(fd, 0, 0, lock_offset, reclen);
      }
    }
    results.elapsed[pass] = finish_pass(fd, map, filebytes, starttime, compute_val, reclen, true);
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(order);

  report_passes(&results, passes, amount_of(numrecs, filebytes), "%8lld", "%8lld");
}
