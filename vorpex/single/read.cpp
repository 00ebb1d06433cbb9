// Test 1: sequential read (pass 0) and re-read (pass 1) of the written file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"
#include "telemetry/telemetry.h"

namespace {

// Opens the file afresh for each pass, prepares it outside the timed interval, then reads it
// record by record in a bare loop or, when an option acts on single records, in a fuller one. Both
// loops leave their operation and byte totals in the shared r_traj counters, from which the rates
// are computed after the last pass. A short read or a failed check exits at once, so no rates are
// reported then. The first pass's time and rate are kept for the caller and for later use.
constexpr int64_t records_between_disruptions = 100;

[[noreturn]] void read_error(int64_t block, const char *address) {
  printf("\nError reading block %lld %lx\n", static_cast<long long>(block),
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  fail_with("read", EXIT_READ_SHORT_READ);
}

// The pre-read touches the file's first page, or the whole file when it is
// shorter than a page: a file of one 1 KB record is still readable.
void preread_first_page(int fd, int64_t filebytes) {
  int64_t wanted = filebytes < page_size ? filebytes : page_size;
  // An empty file asks for nothing and skips the read. With a 4096-byte page, a 1024-byte file
  // asks for 1024 bytes and a larger one for 4096.
  if (wanted > 0 && read(fd, mainbuffer, size_t(wanted)) != wanted) {
    printf("\nError reading block %d %lx\n", 0,
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mainbuffer)));
    fail_with("read", EXIT_READ_PREREAD_FAILED);
  }
  // The descriptor loop reads from the current position, so without this the pass would start one
  // page in and run short at the end.
  lseek(fd, 0, SEEK_SET);
}

// The pass's file, opened with the whole-file lock, mapping and pre-read the
// options ask for; the first page's pre-read leaves the buffer fetched.
void open_for_pass(record_file &file) {
  bool opened = unbuffered
                    ? open_unbuffered(file, filename, own_test_file())
                    : open_record_file(file, filename, direct_io(O_RDONLY), 0, own_test_file());
  if (!opened) {
    printf("\nCan not open temporary file %s for read\n", filename);
    fail_with("open", EXIT_READ_OPEN_FAILED);
  }
  if (unbuffered) {
    // Descriptor-based options have nothing to act on in unbuffered mode.
    if (fetchon) fetchit(mainbuffer, file.record_bytes);
    seek_record_file(file, 0);
  } else {
    // A refused lock is only reported; the pass goes on without it.
    if (file_lock && mylockf(file.fd, 1, 1) != 0) printf("File lock for read failed. %d\n", errno);
    if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 0, PROT_READ);
    // Data still waiting to be written goes out before the clock starts, rather than competing
    // with the timed reads.
    fsync(file.fd);
    if (fetchon) fetchit(mainbuffer, file.record_bytes);
    preread_first_page(file.fd, file.file_bytes);
  }
  if (fetchon) fetchit(mainbuffer, file.record_bytes);
}

}  // namespace

void read_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *data1, int64_t *data2) {
  int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  // A telemetry file sets the number of reads and the file size itself; the record size then
  // changes with each entry.
  if (r_traj_flag) {
    record_count = r_traj_ops;
    file.file_bytes = r_traj_fsize;
  }
  if (Q_flag) open_read_latency_files();
  const int passes = noretest ? 1 : passes_max;
  pass_results results;
  record_options options;
  options.lock_rdwr = 1;
  if (disrupt_flag) prepare_disrupt(record_bytes);
  const record_check check = reader_check();
  // Without any per-record option a record is its read and its check alone.
  const bool plain_records =
      !unbuffered && !disrupt_flag && !r_traj_flag && !Q_flag && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    open_for_pass(file);
    // With -1, before_record and after_record skip their locks, as an unbuffered handle is not a
    // descriptor they could lock.
    options.lock_fd = unbuffered ? -1 : file.fd;
    char *const data = mainbuffer;
    FILE *latency_file = pass == 0 ? rqfd : rrqfd;

    double starttime = time_so_far();
    latency_ticks ticks;
    if (Q_flag) ticks = latency_start();
    // The second pass replays the same entries from the top.
    if (r_traj_flag) rewind(r_traj_fd);
    options.compute_seconds = 0;
    // Restarted in each pass because one total serves both rates: two passes of 1024 records must
    // count 1024, not 2048.
    r_traj_ops_completed = 0;
    r_traj_bytes_completed = 0;
    if (plain_records) {
      const int fd = file.fd;
      const int64_t length = file.record_bytes;
      for (int64_t i = 0; i < record_count; i++) {
        if (read(fd, data, size_t(length)) != length) read_error(i, data);
        if (check_record(check, data, length, i, length) != 0) exit(EXIT_READ_VERIFY_FAILED);
      }
      // Set once after the loop, which keeps counting out of the timed records; the size is fixed
      // here, since telemetry excludes this path.
      r_traj_ops_completed = record_count;
      r_traj_bytes_completed = record_count * length;
    } else {
      for (int64_t i = 0; i < record_count; i++) {
        // Fires before records 0, 100, 200 and so on, so the very first read is disturbed too.
        if (disrupt_flag && i % records_between_disruptions == 0)
          file.unbuffered_io ? disruptw(file.fd) : disrupt(file.fd);
        // Has to precede the next line: it changes file.record_bytes and moves the file to the
        // entry's offset.
        if (r_traj_flag) replay_traj_entry(file, r_traj_fd, i);
        const int64_t length = file.record_bytes;
        // Taken before the transfer, which would move the position past the record.
        const int64_t record_offset = Q_flag ? record_file_position(file) : 0;
        // The returned buffer may differ from data when buffers rotate, so the read and the check
        // below both use record.
        char *record = before_record(options, data, length, i);
        // Read after before_record, so waiting for a lock, the compute delay and the cache purge
        // do not count as latency.
        const double transfer_start = Q_flag ? time_so_far() : 0;
        // Only a mapping uses the offset: record 3 of 4096 bytes lies at 12288. Otherwise the read
        // continues from the current position.
        if (read_record(file, record, length, i * length) != length) read_error(i, record);
        if (check_record(check, record, length, i, length) != 0) exit(EXIT_READ_VERIFY_FAILED);
        if (Q_flag)
          write_latency_line(latency_file, record_offset, time_so_far() - transfer_start - time_res,
                             length);
        r_traj_ops_completed++;
        r_traj_bytes_completed += length;
        after_record(options, length);
      }
    }
    // Mirrors the condition under which the lock was taken, and comes before finish_pass closes
    // the descriptor.
    if (!unbuffered && file_lock && mylockf(file.fd, 0, 1) != 0)
      printf("Read unlock failed. %d\n", errno);
    if (Q_flag) latency_summary(latency_file, ticks, starttime);
    // A reader ignores the results of its flushes and closes.
    results.elapsed[pass] = finish_pass(file, starttime, options.compute_seconds, false);
    // read_record chooses its path by whether map is null, so a pointer from the finished pass
    // must not survive into the next.
    file.fd = -1;
    file.map = nullptr;
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }

  report_passes(&results, passes, amount_of(r_traj_ops_completed, r_traj_bytes_completed), "%9lld",
                "%9lld");
  read_pass0_seconds = results.elapsed[0];
  *data1 = int64_t(results.rate[0]);
  *data2 = 1;
}
