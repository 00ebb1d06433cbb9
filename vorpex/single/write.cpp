// Test 0: sequential write of a new file (pass 0) and rewrite of it (pass 1).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "clock/clock.h"
#include "control/control.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"
#include "telemetry/telemetry.h"

namespace {

constexpr mode_t created_permissions = 0640;

using platform::move_method;

[[noreturn]] void cannot_open() {
  printf("\nCan not open temp file: %s\n", filename);
  fail_with("open", EXIT_WRITE_OPEN_FAILED);
}

// A descriptor that is still open from the set-up (-+N) or the create.
void close_if_open(int *fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Without -+N any old file goes, so the pass starts from a new one.
int prepare_file() {
  int fd = open_file(filename, O_WRONLY | O_CREAT, 0, own_test_file());
  if (fd < 0) cannot_open();
  if (notruncate) return fd;
  if (check_filename(filename) && ftruncate(fd, 0) != 0) {
    printf(
        "\n\nSanity check failed. Do not deploy this filesystem in a production environment !\n");
    exit(EXIT_WRITE_OPEN_FAILED);
  }
  close(fd);
  if (check_filename(filename)) unlink(filename);
  return -1;
}

void end_use(int fd, char *map, int64_t filebytes) {
  if (unbuffered)
    platform::close_handle(hand);
  else
    close_or_abort(fd, map, filebytes);
}

}  // namespace

void write_perf_test(int64_t kilo64, int64_t reclen, int64_t *data1, int64_t *) {
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  if (w_traj_flag) {
    numrecs = w_traj_ops;
    filebytes = w_traj_fsize;
  }
  if (Q_flag) open_write_latency_files();
  int open_flags = O_RDWR;
  if (oflag) open_flags |= O_SYNC;
  if (odsync) open_flags |= O_DSYNC;

  int fd = prepare_file();
  const int passes = noretest ? 1 : passes_max;
  const bool fill_first = verify || dedup || dedup_interior;
  const bool fill_each = (verify && diag_v) || dedup || dedup_interior;
  // Descriptor-based options have nothing to act on in unbuffered mode.
  const bool use_fd = !unbuffered;
  pass_results results;
  int64_t buffer_offset = 0;
  char *map = nullptr;
  // Without any per-record option a record is its write alone.
  const bool plain_records =
      use_fd && !w_traj_flag && !Q_flag && !fill_each && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    if (pass == 0) {
      if (unbuffered) {
        platform::file_handle created = platform::create_file(
            filename, platform::open_disposition::open_always, links_for(own_test_file()));
        if (created != platform::invalid_file_handle) platform::close_handle(created);
      } else if (!notruncate) {
        fd = create_new_file(filename, created_permissions, own_test_file());
        if (fd < 0) {
          printf("\nCan not create temp file: %s\n", filename);
          fail_with("creat", EXIT_WRITE_CREATE_FAILED);
        }
      }
    }
    close_if_open(&fd);
    if (unbuffered) {
      hand = platform::create_file(filename, platform::open_disposition::open_existing,
                                   links_for(own_test_file()));
      if (hand == platform::invalid_file_handle) cannot_open();
    } else {
      fd = open_file(filename, direct_io(open_flags), 0, own_test_file());
      if (fd < 0) cannot_open();
    }
    if (use_fd && file_lock && mylockf(fd, 1, 0) != 0)
      printf("File lock for write failed. %d\n", errno);
    if (use_fd && mmapflag) map = initfile(fd, filebytes, 1, PROT_READ | PROT_WRITE);
    if (use_fd && mmap_mix) {
      ssize_t written = write(fd, mainbuffer, size_t(page_size));
      if (written != page_size) write_error(0, fd, written);
      lseek(fd, 0, SEEK_SET);
    }
    if (use_fd && fsync(fd) == -1) abort_with("fsync");
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);
    if (fill_first) fill_buffer(buffer, reclen, pattern, sverify, 0);
    FILE *latency_file = pass == 0 ? wqfd : rwqfd;

    double starttime = time_so_far();
    latency_ticks ticks;
    if (Q_flag) ticks = latency_start();
    if (w_traj_flag) rewind(w_traj_fd);
    double compute_val = 0;
    w_traj_ops_completed = 0;
    w_traj_bytes_completed = 0;
    if (plain_records) {
      const char *const record = buffer;
      const int64_t length = reclen;
      for (int64_t i = 0; i < numrecs; i++) {
        const ssize_t written = write(fd, record, size_t(length));
        if (written != length) write_error(i, fd, written);
      }
      w_traj_ops_completed = numrecs;
      w_traj_bytes_completed = numrecs * length;
    } else {
      for (int64_t i = 0; i < numrecs; i++) {
        if (w_traj_flag) {
          int64_t traj_offset = get_traj(w_traj_fd, &reclen, &compute_time);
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
        if (use_fd && rlocking) lock_offset = lock_record_here(fd, 0, reclen);
        if (fill_each) fill_buffer(buffer, reclen, pattern, sverify, i);
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) {
          buffer = rotate_buffer(&buffer_offset, reclen);
          if (fill_first) fill_buffer(buffer, reclen, pattern, sverify, i);
        }
        if (purge) purgeit(buffer, reclen);
        double latency_start = 0;
        if (Q_flag) latency_start = time_so_far();
        if (use_fd && mmapflag) {
          fill_area(buffer, map + i * reclen, int(reclen));
          sync_mapped_record(map, i * reclen, reclen);
        } else if (unbuffered) {
          // A failed or short platform write would otherwise count as done.
          uint32_t written;
          bool ok = platform::write_file(hand, buffer, uint32_t(reclen), &written);
          if (!ok || written != reclen) write_error(i, hand, ok ? ssize_t(written) : -1);
        } else {
          ssize_t written = write(fd, buffer, size_t(reclen));
          if (written != reclen) write_error(i, fd, written);
        }
        if (Q_flag)
          write_latency_line(latency_file, record_offset, time_so_far() - latency_start - time_res,
                             reclen);
        w_traj_ops_completed++;
        w_traj_bytes_completed += reclen;
        if (use_fd && rlocking) mylockr(fd, 0, 0, lock_offset, reclen);
      }
    }
    if (Q_flag) latency_summary(latency_file, ticks, starttime);
    if (include_flush && use_fd) flush_or_abort(fd, map, filebytes);
    if (use_fd && file_lock && mylockf(fd, 0, 0) != 0) printf("Unlock failed %d\n", errno);
    if (include_close) end_use(fd, map, filebytes);
    results.elapsed[pass] = end_of_interval(starttime, compute_val, reclen);
    // Flush and close after the clock was read: deliberately untimed.
    if (!include_close) {
      if (use_fd) flush_or_abort(fd, map, filebytes);
      end_use(fd, map, filebytes);
    }
    fd = -1;
    hand = platform::invalid_file_handle;
    map = nullptr;
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }

  report_passes(&results, passes, amount_of(w_traj_ops_completed, w_traj_bytes_completed), "%8lld",
                "%8lld");
  write_pass0_seconds = results.elapsed[0];
  *data1 = int64_t(results.rate[0]);
}
