// Test 0: sequential write of a new file (pass 0) and rewrite of it (pass 1).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "single/pass.h"
#include "single/single.h"
#include "telemetry/telemetry.h"

namespace {

constexpr mode_t created_permissions = 0640;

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

// The pass's file: made new on the first pass (unless -+N keeps it), then
// opened with the whole-file lock, mapping and preparations the options ask
// for. A descriptor still open from the set-up is closed first.
void open_for_pass(record_file &file, int *setup_fd, bool first_pass) {
  if (first_pass) {
    if (unbuffered) {
      make_unbuffered(filename, own_test_file());
    } else if (!notruncate) {
      *setup_fd = create_new_file(filename, created_permissions, own_test_file());
      if (*setup_fd < 0) {
        printf("\nCan not create temp file: %s\n", filename);
        fail_with("creat", EXIT_WRITE_CREATE_FAILED);
      }
    }
  }
  close_if_open(setup_fd);
  bool opened =
      unbuffered ? open_unbuffered(file, filename, own_test_file())
                 : open_record_file(file, filename, writer_open_flags(O_RDWR), 0, own_test_file());
  if (!opened) cannot_open();
  // Descriptor-based options have nothing to act on in unbuffered mode.
  if (unbuffered) return;
  if (file_lock && mylockf(file.fd, 1, 0) != 0) printf("File lock for write failed. %d\n", errno);
  if (mmapflag) file.map = initfile(file.fd, file.file_bytes, 1, PROT_READ | PROT_WRITE);
  if (mmap_mix) {
    ssize_t written = write(file.fd, mainbuffer, size_t(page_size));
    if (written != page_size) write_error(0, file.fd, written);
    lseek(file.fd, 0, SEEK_SET);
  }
  if (fsync(file.fd) == -1) abort_with("fsync");
}

}  // namespace

void write_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *data1, int64_t *) {
  int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  if (w_traj_flag) {
    record_count = w_traj_ops;
    file.file_bytes = w_traj_fsize;
  }
  if (Q_flag) open_write_latency_files();

  int setup_fd = prepare_file();
  const int passes = noretest ? 1 : passes_max;
  const fill_rule fill = fill_rule_in_force();
  pass_results results;
  record_options options;
  options.fill_each = fill.each;
  options.fill_rotated = fill.first;
  // Without any per-record option a record is its write alone.
  const bool plain_records =
      !unbuffered && !w_traj_flag && !Q_flag && !fill.each && no_per_record_file_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    open_for_pass(file, &setup_fd, pass == 0);
    options.lock_fd = unbuffered ? -1 : file.fd;
    char *const data = mainbuffer;
    if (fetchon) fetchit(data, file.record_bytes);
    if (fill.first) fill_record(data, file.record_bytes, 0);
    FILE *latency_file = pass == 0 ? wqfd : rwqfd;

    double starttime = time_so_far();
    latency_ticks ticks;
    if (Q_flag) ticks = latency_start();
    if (w_traj_flag) rewind(w_traj_fd);
    options.compute_seconds = 0;
    w_traj_ops_completed = 0;
    w_traj_bytes_completed = 0;
    if (plain_records) {
      const int fd = file.fd;
      const int64_t length = file.record_bytes;
      for (int64_t i = 0; i < record_count; i++) {
        const ssize_t written = write(fd, data, size_t(length));
        if (written != length) write_error(i, fd, written);
      }
      w_traj_ops_completed = record_count;
      w_traj_bytes_completed = record_count * length;
    } else {
      for (int64_t i = 0; i < record_count; i++) {
        if (w_traj_flag) replay_traj_entry(file, w_traj_fd, i);
        const int64_t length = file.record_bytes;
        const int64_t record_offset = Q_flag ? record_file_position(file) : 0;
        char *record = before_record(options, data, length, i);
        const double transfer_start = Q_flag ? time_so_far() : 0;
        // A failed or short platform write would otherwise count as done.
        const int64_t written = write_record(file, record, length, i * length);
        if (written != length) write_error(i, file.fd, written);
        if (Q_flag)
          write_latency_line(latency_file, record_offset, time_so_far() - transfer_start - time_res,
                             length);
        w_traj_ops_completed++;
        w_traj_bytes_completed += length;
        after_record(options, length);
      }
    }
    if (Q_flag) latency_summary(latency_file, ticks, starttime);
    if (!unbuffered && file_lock && mylockf(file.fd, 0, 0) != 0)
      printf("Unlock failed %d\n", errno);
    results.elapsed[pass] = finish_pass(file, starttime, options.compute_seconds, true);
    file.fd = -1;
    file.map = nullptr;
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }

  report_passes(&results, passes, amount_of(w_traj_ops_completed, w_traj_bytes_completed), "%8lld",
                "%8lld");
  write_pass0_seconds = results.elapsed[0];
  *data1 = int64_t(results.rate[0]);
}
