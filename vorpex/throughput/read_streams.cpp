// The reading streams: read, re-read, backward, stride and random read.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "single/single.h"
#include "telemetry/telemetry.h"
#include "throughput/status_table.h"
#include "throughput/stream_steps.h"

namespace {

constexpr int64_t DISRUPT_INTERVAL_RECORDS = 100;

// Exit statuses and names of one reading member.
struct reader_kind {
  int code;
  int open_status;
  int read_status;
  int verify_status;
  const char *latency_name;
  const char *log_start;
  const char *log_end;
};

const reader_kind read_kind = {
    CODE_READ, 130, 132, 134, "Child_%d_rol.dat", "Read test start: ", "Read test finished: "};
const reader_kind reread_kind = {CODE_REREAD,
                                 135,
                                 137,
                                 139,
                                 "Child_%d_rrol.dat",
                                 "Reread test start: ",
                                 "Reread test finished: "};
const reader_kind backward_kind = {
    CODE_BACKWARD_READ,       140, 144, 146, "Child_%d_revol.dat", "Reverse read start: ",
    "Reverse read finished: "};
const reader_kind stride_kind = {
    CODE_STRIDE_READ,        147, 149, 151, "Child_%d_strol.dat", "Stride test start: ",
    "Stride test finished: "};
const reader_kind random_kind = {
    CODE_RANDOM_READ,        156, 160, 162, "Child_%d_randrol.dat", "Random read start: ",
    "Random read finished: "};

void open_reader(stream &s, const reader_kind &kind, bool unbuffered_allowed) {
  if (unbuffered && unbuffered_allowed) {
    if (open_unbuffered(s, s.name, own_stream_files())) seek_record_file(s, 0);
  } else {
    open_stream_file(s, O_RDONLY | sync_open_flags(false), 0);
  }
  if (s.fd < 0) {
    report_client_error();
    perror(s.name);
    fail_stream(s, kind.open_status);
  }
  if (mmapflag) s.map = initfile(s.fd, s.file_bytes, 0, PROT_READ);
}

void open_reader_extras(stream &s, const reader_kind &kind) {
  open_stream_latency(s, kind.latency_name);
  open_stream_log(s, kind.log_start, kind.log_end);
}

void disrupt_reads(stream &s, int64_t i) {
  if (!disrupt_flag || i % DISRUPT_INTERVAL_RECORDS != 0) return;
  if (s.unbuffered_io)
    disruptw(s.fd);
  else
    disrupt(s.fd);
}

[[noreturn]] void reader_failed(stream &s, int status) {
  remove_stream_file(s);
  store_stream_flag(s.record, STREAM_IDLE);
  fail_stream(s, status);
}

// The preparation of the backward, stride and random readers, which use the
// descriptor even in unbuffered mode and fetch before their latency and log files.
void prepare_positioned_reader(stream &s, const reader_kind &kind) {
  name_stream_file(s, true);
  open_reader(s, kind, false);
  if (fetchon) fetchit(s.buf, s.record_bytes);
  open_reader_extras(s, kind);
  wait_at_barrier(s);
}

// The transfer of the option loops, kept out of line: inlined, it takes
// registers from the lean loops that share their function.
[[gnu::noinline]] int64_t read_stream_record(stream &s, int64_t position) {
  return read_record(s, s.buf, s.record_bytes, position);
}

// One record of a reader at position, checked as record number `record`:
// false when a short transfer came with the stop flag up. Other short
// transfers print their line through on_error and end the stream.
template <typename error_line>
bool get_record(stream &s, const reader_kind &kind, int64_t position, int64_t record,
                error_line on_error) {
  if (rlocking) mylockr(s.fd, 1, 1, position, s.record_bytes);
  if (compute_flag) s.compute_sum += do_compute(s.compute_delay);
  if (purge) purgeit(s.buf, s.record_bytes);
  double transfer_start = Q_flag ? time_so_far() : 0;
  int64_t done = read_stream_record(s, position);
  if (done != s.record_bytes) {
    if (rlocking) mylockr(s.fd, 0, 1, position, s.record_bytes);
    if (stop_raised()) return false;
    on_error();
    reader_failed(s, kind.read_status);
  }
  if (check_record(s.check, s.buf, s.record_bytes, record, s.record_bytes) != 0)
    reader_failed(s, kind.verify_status);
  if (Q_flag) write_stream_latency(s, position, transfer_start, s.record_bytes);
  count_record(s);
  if (rlocking) mylockr(s.fd, 0, 1, position, s.record_bytes);
  return true;
}

void print_read_error(int64_t record, int fd) {
  printf("\nError reading block %lld, fd= %d\n", static_cast<long long>(record), fd);
  perror("read");
}

void print_random_read_error(int64_t position) {
  printf("\nError reading block at %lld\n", static_cast<long long>(position));
  perror("ranread");
}

// With no per-record option in force a reader's record is the stop flag,
// the read, the check and the count alone.
bool plain_reads(const stream &s) {
  return s.traj == nullptr && !disrupt_flag && !rlocking && !compute_flag && !purge && !Q_flag &&
         s.map == nullptr && !s.unbuffered_io;
}

// Read and re-read: sequential, or the offsets and sizes of the read
// telemetry file.
int sequential_read(int slot_argument, const reader_kind &kind) {
  stream s;
  stream_setup(s, slot_argument, false, true);
  name_stream_file(s, true);
  open_reader(s, kind, true);
  open_reader_extras(s, kind);
  if (r_traj_flag) s.traj = open_r_traj();
  if (fetchon) fetchit(s.buf, s.record_bytes);
  wait_at_barrier(s);

  lock_whole_file(s, true);
  start_clock(s);
  if (s.traj != nullptr) rewind(s.traj);
  int64_t position = 0;
  const bool plain_records = plain_reads(s);
  if (plain_records) {
    char *const data = s.buf;
    const int64_t length = s.record_bytes, count = s.record_count;
    const int fd = s.fd;
    const record_check check = s.check;
    for (int64_t i = 0; i < count; i++) {
      if (stop_raised()) break;
      if (read(fd, data, size_t(length)) != length) {
        if (stop_raised()) break;
        print_read_error(i, fd);
        reader_failed(s, kind.read_status);
      }
      if (check_record(check, data, length, i, length) != 0) reader_failed(s, kind.verify_status);
      count_record(s);
    }
  } else {
    for (int64_t i = 0; i < s.record_count; i++) {
      if (stop_raised()) break;
      if (s.traj != nullptr) position = next_traj_record(s, i);
      disrupt_reads(s, i);
      bool whole = get_record(s, kind, position, i, [&] { print_read_error(i, s.fd); });
      if (!whole) break;
      if (s.traj == nullptr) position += s.record_bytes;
    }
  }
  return end_after_timing(s, true, true, kind.code, "Read unlock failed. %d\n");
}

}  // namespace

int thread_read_test(int slot_argument) { return sequential_read(slot_argument, read_kind); }

int thread_rread_test(int slot_argument) { return sequential_read(slot_argument, reread_kind); }

// Last record to first; the descriptor steps back two records after each.
int thread_reverse_read_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, false, false);
  prepare_positioned_reader(s, backward_kind);

  start_clock(s);
  int64_t position = s.record_count * s.record_bytes - s.record_bytes;
  if (s.map == nullptr) {
    if (check_filename(s.name)) {
      if (lseek(s.fd, -s.record_bytes, SEEK_END) < 0)
        seek_failed(s, EXIT_STREAM_BACKWARD_SEEK_FROM_END);
    } else if (lseek(s.fd, position, SEEK_SET) < 0) {
      seek_failed(s, EXIT_STREAM_BACKWARD_SEEK_FROM_START);
    }
  }
  lock_whole_file(s, true);
  for (int64_t i = 0; i < s.record_count; i++) {
    if (stop_raised()) break;
    disrupt_reads(s, i);
    bool whole = get_record(s, backward_kind, position, position / s.record_bytes, [&] {
      printf("\nError reading block %lld\n", static_cast<long long>(i));
      perror("read");
    });
    if (!whole) break;
    position += s.record_bytes;
    // Past the first record this move fails harmlessly: the loop is done.
    if (s.map == nullptr) lseek(s.fd, -2 * s.record_bytes, SEEK_CUR);
    position -= 2 * s.record_bytes;
  }
  return end_after_timing(s, true, false, backward_kind.code, "Read unlock failed %d\n");
}

// Records 0, stride, 2 x stride, ...; each wrap starts one record further on.
int thread_stride_read_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, false, false);
  prepare_positioned_reader(s, stride_kind);

  lock_whole_file(s, true);
  start_clock(s);
  int64_t position = 0;
  int64_t wraps = 0;
  for (int64_t i = 0; i < s.record_count; i++) {
    if (stop_raised()) break;
    disrupt_reads(s, i);
    bool whole = get_record(s, stride_kind, position, position / s.record_bytes, [&] {
      printf("\nError reading block %lld, fd= %d\n", static_cast<long long>(i), s.fd);
      perror("read");
    });
    if (!whole) break;
    stride_step next = next_stride_position(position + s.record_bytes, &wraps, stride,
                                            s.record_bytes, s.file_bytes, s.record_count);
    position = next.position;
    if (s.map == nullptr && lseek(s.fd, position, SEEK_SET) < 0)
      seek_failed(s, next.wrapped ? EXIT_STREAM_STRIDE_SEEK_WRAPPED : EXIT_STREAM_STRIDE_SEEK);
  }
  return end_after_timing(s, true, false, stride_kind.code, "Read unlock failed %d\n");
}

// Every record once, in the order of the seeded generator.
int thread_ranread_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, false, false);
  build_stream_order(s);
  prepare_positioned_reader(s, random_kind);

  start_clock(s);
  init_by_array64(random_order_key, random_order_key_length);
  lock_whole_file(s, true);
  const bool plain_records = plain_reads(s) && s.order != nullptr;
  if (plain_records) {
    char *const data = s.buf;
    const int64_t length = s.record_bytes, count = s.record_count;
    const int fd = s.fd;
    const record_check check = s.check;
    const uint64_t *const order = s.order;
    for (int64_t i = 0; i < count; i++) {
      if (stop_raised()) break;
      const int64_t record = int64_t(order[i]);
      const int64_t position = record * length;
      if (lseek(fd, position, SEEK_SET) < 0) seek_failed(s, EXIT_STREAM_RANDOM_SEEK);
      if (read(fd, data, size_t(length)) != length) {
        if (stop_raised()) break;
        print_random_read_error(position);
        reader_failed(s, random_kind.read_status);
      }
      if (check_record(check, data, length, record, length) != 0)
        reader_failed(s, random_kind.verify_status);
      count_record(s);
    }
  } else {
    for (int64_t i = 0; i < s.record_count; i++) {
      if (stop_raised()) break;
      int64_t position = random_record(s, i, false) * s.record_bytes;
      if (s.map == nullptr && lseek(s.fd, position, SEEK_SET) < 0)
        seek_failed(s, EXIT_STREAM_RANDOM_SEEK);
      bool whole = get_record(s, random_kind, position, position / s.record_bytes,
                              [&] { print_random_read_error(position); });
      if (!whole) break;
    }
  }
  return end_after_timing(s, true, false, random_kind.code, "Read unlock failed %d\n");
}
