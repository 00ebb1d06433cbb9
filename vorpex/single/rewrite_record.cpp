// Test 4: writing the first record over and over.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "base/exit_status.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"

namespace {

constexpr mode_t created_permissions = 0640;

}  // namespace

void rewriterec_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *, int64_t *) {
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  const fill_rule fill = fill_rule_in_force();
  record_options options;
  options.fill_each = fill.each;
  cpu_account cpu;
  // Without any per-record option a record is its write and the seek back.
  const bool plain_records = !fill.each && no_per_record_file_options();

  if (Uflag) purge_buffer_cache();
  if (!open_record_file(file, filename, writer_open_flags(O_RDWR | O_CREAT), created_permissions,
                        own_test_file())) {
    printf("\nCan not open temporary file %s for write.\n", filename);
    fail_with("open", EXIT_REWRITE_RECORD_OPEN_FAILED);
  }
  if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 1, PROT_READ | PROT_WRITE);
  if (fsync(file.fd) == -1) abort_with("fsync");
  char *const data = mainbuffer;
  const int fd = file.fd;
  const int64_t length = record_bytes;
  if (fetchon) fetchit(data, length);
  if (fill.first) fill_record(data, length, 0);
  options.lock_fd = fd;

  double starttime = time_so_far();
  cpu_begin(&cpu);
  if (plain_records) {
    for (int64_t i = 0; i < record_count; i++) {
      const ssize_t written = write(fd, data, size_t(length));
      if (written != length) write_error(i, fd, written);
      lseek(fd, 0, SEEK_SET);
    }
  } else {
    for (int64_t i = 0; i < record_count; i++) {
      // Mapped or not, every write lands on record 0, which carries record 0's
      // data: the readers of the row still verify every record.
      char *record = before_record(options, data, length, 0);
      const int64_t written = write_record(file, record, length, 0);
      if (written != length) write_error(i, fd, written);
      after_record(options, length);
      if (!mmapflag) lseek(fd, 0, SEEK_SET);
    }
  }
  // This test ends its CPU accounting between the clock and the untimed
  // flush and close.
  double elapsed = finish_pass(file, starttime, options.compute_seconds, true, &cpu);

  uint64_t rate = pass_rate(elapsed, amount_of(record_count, record_count * length));
  store_pass(cpu, rate);
  print_rate(" %8lld", rate);
  rest_after_pass();
}
