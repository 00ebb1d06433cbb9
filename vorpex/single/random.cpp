// Test 2: random read (pass 0) and random write (pass 1) of every record once.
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

// Builds one table of record numbers ahead of the timing, then opens the file, times one loop and
// closes the file again for each pass, so both passes visit the records in the same order. Each
// pass takes a bare loop when no per-record option is set and the table exists, otherwise a loop
// that wraps every transfer in before_record and after_record. A short transfer or a failed check
// ends the process from inside the loop, so rates are printed only after all passes succeed.
constexpr mode_t created_permissions = 0640;

// Without an order table the record numbers are drawn as the passes go, so
// records may repeat; the write pass draws from the standard generator.
uint64_t fallback_write_draw(int64_t record_count) {
  // Three draws are overlapped so the result can exceed the range of one rand(). Draws of 0, 1 and
  // 5 give (1 << 16) | 5 = 65541, which is record 541 of 1000. The count must not be 0; the loop
  // that calls this does not run for an empty file.
  uint64_t r1 = uint64_t(rand()), r2 = uint64_t(rand()), r3 = uint64_t(rand());
  return ((r1 << 32) | (r2 << 16) | r3) % uint64_t(record_count);
}

[[noreturn]] void short_read(int64_t offset) {
  printf("\nError reading block at %lld\n", static_cast<long long>(offset));
  fail_with("read", EXIT_RANDOM_SHORT_READ);
}

// Only a call that returned -1 has set errno, so a partial write prints the offset without a
// perror line.
[[noreturn]] void random_write_error(int64_t offset, ssize_t written) {
  printf("\nError writing block at %lld\n", static_cast<long long>(offset));
  if (written == -1) perror("write");
  abort_run();
}

// Built before the first pass: the timed loops only look it up. nullptr
// when there is no memory for it.
uint64_t *random_order(int64_t record_count) {
  if (record_count <= 0) return nullptr;
  auto *order = static_cast<uint64_t *>(malloc(size_t(record_count) * sizeof(uint64_t)));
  // Running out of memory does not end the test: a null table rules out the bare loops, and the
  // option loops draw a number per record instead.
  if (order != nullptr)
    build_random_order(order, record_count);
  else
    fputs("Random uniqueness fallback.\n", stderr);
  return order;
}

void open_for_pass(record_file &file) {
  if (!open_record_file(file, filename, writer_open_flags(O_RDWR | O_CREAT), created_permissions,
                        own_test_file())) {
    printf("\nCan not open temporary file for read/write\n");
    fail_with("open", EXIT_RANDOM_OPEN_FAILED);
  }
  // Mapped for reading and writing in both passes, since this function does not know which one it
  // opens for.
  if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 0, PROT_READ | PROT_WRITE);
  if (fetchon) fetchit(mainbuffer, file.record_bytes);
  // The fallback draws of the read pass repeat the same sequence each call.
  init_by_array64(random_order_key, random_order_key_length);
}

}  // namespace

void random_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *, int64_t *) {
  // The division drops a trailing partial record: 10 KB with 4096-byte records gives 2 records and
  // a file size of 8192.
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  uint64_t *order = random_order(record_count);
  const int passes = no_write ? 1 : passes_max;
  const fill_rule fill = fill_rule_in_force();
  pass_results results;
  record_options options;
  const record_check check = reader_check();
  // Without any per-record option a record is its seek, its transfer and (read) its check.
  const bool plain_records = order != nullptr && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    open_for_pass(file);
    // The descriptor is new in each pass, so the one the record locks use has to follow it.
    options.lock_fd = file.fd;
    // finish_pass subtracts this delay from the elapsed time, so it must cover the current pass
    // alone.
    options.compute_seconds = 0;
    char *const data = mainbuffer;
    const int fd = file.fd;
    const int64_t length = record_bytes;

    double starttime = time_so_far();
    if (pass == 0 && plain_records) {
      for (int64_t i = 0; i < record_count; i++) {
        const int64_t record = int64_t(order[i]);
        const int64_t offset = record * length;
        if (lseek(fd, off_t(offset), SEEK_SET) < 0) fail_with("lseek", EXIT_RANDOM_SEEK_FAILED);
        if (read(fd, data, size_t(length)) != length) short_read(offset);
        // The check gets the record's number in the file, not the loop index, because a pattern
        // may depend on where the record lies.
        if (check_record(check, data, length, record, length) != 0) exit(EXIT_RANDOM_VERIFY_FAILED);
      }
    } else if (pass == 0) {
      options.lock_rdwr = 1;
      for (int64_t i = 0; i < record_count; i++) {
        const uint64_t drawn =
            order != nullptr ? order[i] : genrand64_int64() % uint64_t(record_count);
        const int64_t offset = int64_t(drawn) * length;
        // The seek comes before before_record, which locks the record at the current position. A
        // mapped transfer takes its offset as an argument and needs no seek.
        if (!mmapflag && lseek(fd, off_t(offset), SEEK_SET) < 0)
          fail_with("lseek", EXIT_RANDOM_SEEK_FAILED);
        // The record number 0 has no effect, as neither fill flag is set during the read pass.
        char *record = before_record(options, data, length, 0);
        if (read_record(file, record, length, offset) != length) short_read(offset);
        if (check_record(check, record, length, int64_t(drawn), length) != 0)
          exit(EXIT_RANDOM_VERIFY_FAILED);
        after_record(options, length);
      }
    } else if (plain_records && !fill.each) {
      // The read pass left file data in this buffer, so the pattern is put back before the first
      // write. One fill serves the whole loop because fill.each is false here.
      if (fill.first) fill_record(data, length, 0);
      for (int64_t i = 0; i < record_count; i++) {
        const int64_t offset = int64_t(order[i]) * length;
        lseek(fd, off_t(offset), SEEK_SET);
        const ssize_t written = write(fd, data, size_t(length));
        if (written != length) random_write_error(offset, written);
      }
    } else {
      if (fill.first) fill_record(data, length, 0);
      // The read pass may have left this at 1, a reader's lock.
      options.lock_rdwr = 0;
      options.fill_each = fill.each;
      for (int64_t i = 0; i < record_count; i++) {
        const uint64_t drawn = order != nullptr ? order[i] : fallback_write_draw(record_count);
        const int64_t offset = int64_t(drawn) * length;
        if (!mmapflag) lseek(fd, off_t(offset), SEEK_SET);
        // The fill uses the drawn number, the same one the read pass hands to check_record for
        // this position.
        char *record = before_record(options, data, length, int64_t(drawn));
        const int64_t written = write_record(file, record, length, offset);
        if (written != length) random_write_error(offset, written);
        after_record(options, length);
      }
    }
    results.elapsed[pass] = finish_pass(file, starttime, options.compute_seconds, true);
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(order);

  report_passes(&results, passes, amount_of(record_count, file.file_bytes), "%8lld", "%8lld");
}
