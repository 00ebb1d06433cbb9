// Test 1: sequential read (pass 0) and re-read (pass 1) of the written file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "clock/clock.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"
#include "telemetry/telemetry.h"

namespace {

constexpr int64_t records_between_disruptions = 100;

using platform::move_method;

[[noreturn]] void read_error(int64_t block, const char *address) {
  printf("\nError reading block %lld %lx\n", static_cast<long long>(block),
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  fail_with("read", EXIT_READ_SHORT_READ);
}

// The pre-read touches the file's first page, or the whole file when it is
// shorter than a page: a file of one 1 KB record is still readable.
void preread_first_page(int fd, int64_t filebytes) {
  int64_t wanted = filebytes < page_size ? filebytes : page_size;
  if (wanted > 0 && read(fd, buffer, size_t(wanted)) != wanted) {
    printf("\nError reading block %d %lx\n", 0,
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)));
    fail_with("read", EXIT_READ_PREREAD_FAILED);
  }
  lseek(fd, 0, SEEK_SET);
}

}  // namespace

void read_perf_test(int64_t kilo64, int64_t reclen, int64_t *data1, int64_t *data2) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  if (r_traj_flag) {
    numrecs = r_traj_ops;
    filebytes = r_traj_fsize;
  }
  if (Q_flag) open_read_latency_files();
  const int passes = noretest ? 1 : passes_max;
  // Descriptor-based options have nothing to act on in unbuffered mode.
  const bool use_fd = !unbuffered;
  pass_results results;
  int64_t buffer_offset = 0;
  if (disrupt_flag) prepare_disrupt(reclen);
  const record_check check = reader_check();
  // Without any per-record option a record is its read and its check alone.
  const bool plain_records =
      use_fd && !disrupt_flag && !r_traj_flag && !Q_flag && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    int fd = -1;
    if (unbuffered) {
      hand = platform::create_file(filename, platform::open_disposition::open_existing,
                                   links_for(own_test_file()));
    } else {
      fd = open_file(filename, direct_io(O_RDONLY), 0, own_test_file());
    }
    if (unbuffered ? hand == platform::invalid_file_handle : fd < 0) {
      printf("\nCan not open temporary file %s for read\n", filename);
      fail_with("open", EXIT_READ_OPEN_FAILED);
    }
    if (use_fd && file_lock && mylockf(fd, 1, 1) != 0)
      printf("File lock for read failed. %d\n", errno);
    char *map = nullptr;
    if (use_fd && mmapflag) map = initfile(fd, filebytes, 0, PROT_READ);
    if (use_fd) fsync(fd);
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);
    if (use_fd)
      preread_first_page(fd, filebytes);
    else
      platform::set_file_pointer(hand, 0, move_method::file_begin);
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);
    FILE *latency_file = pass == 0 ? rqfd : rrqfd;

    double starttime = time_so_far();
    latency_ticks ticks;
    if (Q_flag) ticks = latency_start();
    if (r_traj_flag) rewind(r_traj_fd);
    double compute_val = 0;
    r_traj_ops_completed = 0;
    r_traj_bytes_completed = 0;
    if (plain_records) {
      char *const record = buffer;
      const int64_t length = reclen;
      for (int64_t i = 0; i < numrecs; i++) {
        if (read(fd, record, size_t(length)) != length) read_error(i, record);
        if (check_record(check, record, length, i, length) != 0) exit(EXIT_READ_VERIFY_FAILED);
      }
      r_traj_ops_completed = numrecs;
      r_traj_bytes_completed = numrecs * length;
    } else {
      for (int64_t i = 0; i < numrecs; i++) {
        if (disrupt_flag && i % records_between_disruptions == 0) {
          if (unbuffered)
            disruptw(hand);
          else
            disrupt(fd);
        }
        if (r_traj_flag) {
          int64_t traj_offset = get_traj(r_traj_fd, &reclen, &compute_time);
          check_traj_entry(i, traj_offset, reclen, i * reclen, filebytes);
          if (unbuffered)
            platform::set_file_pointer(hand, traj_offset, move_method::file_begin);
          else
            lseek(fd, off_t(traj_offset), SEEK_SET);
        }
        int64_t record_offset = 0;
        if (Q_flag)
          record_offset = unbuffered
                              ? platform::set_file_pointer(hand, 0, move_method::file_current)
                              : int64_t(lseek(fd, 0, SEEK_CUR));
        int64_t lock_offset = 0;
        if (use_fd && rlocking) lock_offset = lock_record_here(fd, 1, reclen);
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        if (purge) purgeit(buffer, reclen);
        double latency_start = 0;
        if (Q_flag) latency_start = time_so_far();
        if (use_fd && mmapflag) {
          fill_area(map + i * reclen, buffer, int(reclen));
        } else if (unbuffered) {
          uint32_t got;
          if (!platform::read_file(hand, buffer, uint32_t(reclen), &got) || got != reclen)
            read_error(i, buffer);
        } else if (read(fd, buffer, size_t(reclen)) != reclen) {
          read_error(i, buffer);
        }
        if (check_record(check, buffer, reclen, i, reclen) != 0) exit(EXIT_READ_VERIFY_FAILED);
        if (Q_flag)
          write_latency_line(latency_file, record_offset, time_so_far() - latency_start - time_res,
                             reclen);
        r_traj_ops_completed++;
        r_traj_bytes_completed += reclen;
        if (use_fd && rlocking) mylockr(fd, 0, 1, lock_offset, reclen);
      }
    }
    if (use_fd && file_lock && mylockf(fd, 0, 1) != 0) printf("Read unlock failed. %d\n", errno);
    if (Q_flag) latency_summary(latency_file, ticks, starttime);
    // A reader ignores the results of its flushes and closes.
    results.elapsed[pass] =
        finish_pass(fd, map, filebytes, starttime, compute_val, reclen, false, unbuffered);
    hand = platform::invalid_file_handle;
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }

  report_passes(&results, passes, amount_of(r_traj_ops_completed, r_traj_bytes_completed), "%9lld",
                "%9lld");
  read_pass0_seconds = results.elapsed[0];
  *data1 = int64_t(results.rate[0]);
  *data2 = 1;
}
