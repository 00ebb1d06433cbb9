// The writing streams: initial write, rewrite and random write.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "platform/unbuffered_file.h"
#include "single/single.h"
#include "telemetry/telemetry.h"
#include "throughput/status_table.h"
#include "throughput/stream_steps.h"

namespace {

// Owner read and write, group read, reduced by the umask. The bits matter only when O_CREAT makes
// the file, so the rewriter, which does not ask for creation, passes 0.
constexpr int WRITER_MODE = 0640;
constexpr char initial_write_latency_header[] =
    "Offset in Kbytes   Latency in microseconds Transfer size in bytes\n";

// A stream fills every record it writes whenever the pass fills at all.
bool fills_records() { return fill_rule_in_force().first; }

// With no per-record option in force a writer's record is the stop flag, the
// write and the count alone. Its fill is then the same for every record (the
// pattern word, as the fill before the barrier left it), so none is repeated.
bool plain_writes(const stream &s) {
  // The plain loops call write() on s.fd themselves, so a mapping or an unbuffered handle rules
  // them out. Ask only after the file is opened, mapped and its telemetry attached, since the
  // answer depends on those fields. A new per-record option has to be added here, or the plain
  // loops will silently ignore it.
  return s.traj == nullptr && !rlocking && !dedup && !diag_v && !compute_flag && !purge &&
         !Q_flag && s.map == nullptr && !s.unbuffered_io;
}

[[noreturn]] void writer_open_failed(stream &s) {
  report_client_error();
  printf("\nCan not open temp file: %s\n", s.name);
  perror("open");
  fail_stream(s, EXIT_STREAM_WRITER_OPEN);
}

void open_writer(stream &s, bool unbuffered_allowed) {
  // The random writer passes false and takes the ordinary open even when unbuffered is set.
  if (unbuffered && unbuffered_allowed) {
    make_unbuffered(s.name, own_stream_files());
    if (!open_unbuffered(s, s.name, own_stream_files())) writer_open_failed(s);
    return;
  }
  if (!open_stream_file(s, O_CREAT | O_RDWR | sync_open_flags(true), WRITER_MODE))
    writer_open_failed(s);
}

// A writer that sees the stop flag records what it has done so far (the
// record in hand is not yet counted), then writes the rest of its records untimed.
void writer_stopped(stream &s, int64_t position, bool timed_close) {
  // Flush and close come before the elapsed time is read, so their cost is part of the result; the
  // reopen comes after it and is not timed.
  if (include_flush) flush_stream_file(s);
  bool reopen = timed_close && include_close;
  if (reopen) close_stream_file(s);
  double elapsed = stream_elapsed(s, false);
  if (reopen) {
    if (!reopen_stream_file(s)) writer_open_failed(s);
    // A reopened file starts at offset 0, while the plain sequential loop relies on the file
    // position. Without this seek the remaining records would land at the start of the file.
    seek_stream(s, position, SEEK_SET);
  }
  record_result(s, stream_count(s, true), elapsed);
  // Keeps the result from being recorded twice: the loops test it before calling here again, and
  // end_writer then skips its own recording.
  s.stopped = true;
}

[[noreturn]] void write_failed(stream &s, int64_t record, int64_t result) {
  printf("\nError writing block %lld, fd= %d\n", static_cast<long long>(record), s.fd);
  // Only -1 sets errno; a short count leaves it without meaning, so perror is left out then.
  if (result == -1) perror("write");
  remove_stream_file(s);
  store_stream_flag(s.record, STREAM_IDLE);
  fail_stream(s, EXIT_STREAM_WRITE_FAILED);
}

// A short write while the stop flag is up is the stop, not an error: the
// record is written again after the result is recorded.
void finish_short_write(stream &s, int64_t record, int64_t position, int64_t done) {
  // Excused once only: after the result is recorded, another short write is a failure. Just the
  // missing tail is written. With 4096-byte records at position 8192 and 1024 bytes done, 3072
  // bytes go from buf + 1024 to 9216. A result of -1 counts as nothing done, so the whole record
  // is tried again.
  if (stop_raised() && !s.stopped) {
    writer_stopped(s, position, false);
    int64_t from = done > 0 ? done : 0;
    int64_t more = write_record(s, s.buf + from, s.record_bytes - from, position + from);
    if (more == s.record_bytes - from) return;
    done = more;
  }
  write_failed(s, record, done);
}

// Returns only once the whole record is written, so callers may count it straight away.
void put_record(stream &s, int64_t record, int64_t position) {
  int64_t done = write_record(s, s.buf, s.record_bytes, position);
  if (done != s.record_bytes) finish_short_write(s, record, position, done);
}

// The end of the initial and random writers: the stop flag goes up before
// their own flush, close and timing.
int end_writer(stream &s, int code) {
  unlock_whole_file(s, false, "Write unlock failed. %d\n");
  // The first writer to finish stops the others, so the streams are measured while all are
  // running; with xflag they run on. Raised after this stream's last record, it cannot cut short
  // its own KB count.
  if (!xflag) raise_stop_flag();
  if (include_flush) flush_stream_file(s);
  if (include_close) close_file_and_map(s);
  // Must precede finish_stream, which reports the result. A close that is not to be timed waits
  // until after that report.
  if (!s.stopped) record_result(s, stream_count(s, true), stream_elapsed(s, true));
  finish_stream(s, code);
  if (!include_close) final_close(s, true);
  close_stream_extras(s);
  return end_stream(s);
}

}  // namespace

int thread_write_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, true, false);
  name_stream_file(s, true);
  open_writer(s, true);
  if (mmapflag) s.map = initfile(s.fd, s.file_bytes, 1, PROT_READ | PROT_WRITE);
  shift_buffer(s);
  if (fetchon) fetchit(s.buf, s.record_bytes);
  // Filled before the barrier, so it costs no measured time. The plain loop sends this same buffer
  // for every record.
  if (fills_records()) fill_record(s.buf, s.record_bytes, 0);
  if (w_traj_flag) s.traj = open_w_traj();
  wait_at_barrier(s);

  // The lock is taken before the clock starts, so waiting for it is not measured here; the
  // rewriter starts its clock first.
  lock_whole_file(s, false);
  open_stream_latency(s, "Child_%d_wol.dat", initial_write_latency_header);
  open_stream_log(s, "Write test start: ", "Write test finished: ");
  start_clock(s);
  if (s.traj != nullptr) rewind(s.traj);
  int64_t position = 0;
  const bool plain_records = plain_writes(s);
  if (plain_records) {
    const char *const data = s.buf;
    const int64_t length = s.record_bytes;
    for (int64_t i = 0; i < s.record_count; i++) {
      if (stop_raised() && !s.stopped) writer_stopped(s, position, true);
      // write() advances the file offset itself; position is tracked only for a stop or a short
      // write.
      const int64_t done = write(s.fd, data, size_t(length));
      if (done != length) finish_short_write(s, i, position, done);
      count_record(s);
      position += length;
    }
  } else {
    for (int64_t i = 0; i < s.record_count; i++) {
      // Comes first because it can change s.record_bytes, which the lock, fill, write and count
      // below all use.
      if (s.traj != nullptr) position = next_traj_record(s, i);
      if (rlocking) mylockr(s.fd, 1, 0, position, s.record_bytes);
      if (fills_records()) fill_record(s.buf, s.record_bytes, i);
      if (compute_flag) s.compute_sum += do_compute(s.compute_delay);
      if (stop_raised() && !s.stopped) writer_stopped(s, position, true);
      if (purge) purgeit(s.buf, s.record_bytes);
      // Read after the fill, compute delay and purge, so the latency covers the write alone.
      double transfer_start = Q_flag ? time_so_far() : 0;
      put_record(s, i, position);
      if (Q_flag) write_stream_latency(s, position, transfer_start, s.record_bytes);
      count_record(s);
      if (rlocking) mylockr(s.fd, 0, 0, position, s.record_bytes);
      if (s.traj == nullptr) position += s.record_bytes;
    }
  }
  return end_writer(s, CODE_WRITE);
}

int thread_rwrite_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, true, false);
  name_stream_file(s, true);
  if (unbuffered) {
    // Makes plain_writes choose the general loop, whose write_record is given the whole stream
    // rather than a bare descriptor.
    s.unbuffered_io = true;
    s.fd = platform::create_file(s.name, platform::open_disposition::open_always,
                                 links_for(own_stream_files()));
  } else {
    open_stream_file(s, O_RDWR | sync_open_flags(true), 0);
  }
  if (s.fd < 0) {
    report_client_error();
    printf("\nChild %lld\n", static_cast<long long>(s.slot));
    store_stream_flag(s.record, STREAM_IDLE);
    perror(s.name);
    fail_stream(s, EXIT_STREAM_REWRITER_OPEN);
  }
  if (mmapflag) s.map = initfile(s.fd, s.file_bytes, 1, PROT_READ | PROT_WRITE);
  if (fetchon) fetchit(s.buf, s.record_bytes);
  if (w_traj_flag) s.traj = open_w_traj();
  open_stream_latency(s, "Child_%d_rwol.dat");
  open_stream_log(s, "Rewrite test start: ", "Rewrite test finished: ");
  wait_at_barrier(s);

  start_clock(s);
  lock_whole_file(s, false);
  // Taken once the lock is held, although the clock is already running.
  if (cpuutilflag) s.cpu_start = stream_cputime();
  if (s.traj != nullptr) rewind(s.traj);
  if (fills_records()) fill_record(s.buf, s.record_bytes, 0);
  int64_t position = 0;
  const bool plain_records = plain_writes(s);
  if (plain_records) {
    const char *const data = s.buf;
    const int64_t length = s.record_bytes;
    for (int64_t i = 0; i < s.record_count; i++) {
      // Unlike the initial writer, a stopped rewriter leaves its remaining records unwritten;
      // end_after_timing then records the result.
      if (stop_raised()) break;
      const int64_t done = write(s.fd, data, size_t(length));
      if (done != length) {
        // A write cut short while the stop flag is up ends the loop, and that record is not
        // counted.
        if (stop_raised()) break;
        write_failed(s, i, done);
      }
      count_record(s);
    }
  } else {
    for (int64_t i = 0; i < s.record_count; i++) {
      // A mapped rewrite runs to its end: the flag is only read after records.
      if (s.map == nullptr && stop_raised()) break;
      if (s.traj != nullptr) position = next_traj_record(s, i);
      if (rlocking) mylockr(s.fd, 1, 0, position, s.record_bytes);
      if (fills_records()) fill_record(s.buf, s.record_bytes, i);
      if (compute_flag) s.compute_sum += do_compute(s.compute_delay);
      if (purge) purgeit(s.buf, s.record_bytes);
      double transfer_start = Q_flag ? time_so_far() : 0;
      int64_t done = write_record(s, s.buf, s.record_bytes, position);
      if (done != s.record_bytes) {
        // Both ways out below skip the unlock at the end of the loop body, so the range is
        // released here.
        if (rlocking) mylockr(s.fd, 0, 0, position, s.record_bytes);
        if (stop_raised()) break;
        write_failed(s, i, done);
      }
      if (Q_flag) write_stream_latency(s, position, transfer_start, s.record_bytes);
      count_record(s);
      if (rlocking) mylockr(s.fd, 0, 0, position, s.record_bytes);
      if (s.traj == nullptr) position += s.record_bytes;
    }
  }
  return end_after_timing(s, false, true, CODE_REWRITE, "Write unlock failed. %d\n");
}

int thread_ranwrite_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, false, false);
  // Needs the record count from stream_setup, and runs before the barrier so that building the
  // order is not timed.
  build_stream_order(s);
  name_stream_file(s, true);
  open_writer(s, false);
  if (mmapflag) s.map = initfile(s.fd, s.file_bytes, 1, PROT_READ | PROT_WRITE);
  shift_buffer(s);
  if (fetchon) fetchit(s.buf, s.record_bytes);
  wait_at_barrier(s);

  lock_whole_file(s, false);
  open_stream_latency(s, "Child_%d_randwol.dat");
  open_stream_log(s, "Random write start: ", "Random write finished: ");
  if (fills_records()) fill_record(s.buf, s.record_bytes, 0);
  start_clock(s);
  // Without the order table each record number has to come from random_record, which only the
  // general loop calls.
  const bool plain_records = plain_writes(s) && s.order != nullptr;
  if (plain_records) {
    const char *const data = s.buf;
    const int64_t length = s.record_bytes;
    for (int64_t i = 0; i < s.record_count; i++) {
      // The table holds record numbers, not offsets: entry 5 with 4096-byte records gives position
      // 20480.
      const int64_t position = int64_t(s.order[i]) * length;
      // No timed close at a stop here. The seek below sets the position for this record anyway, so
      // the check can safely come before it.
      if (stop_raised() && !s.stopped) writer_stopped(s, position, false);
      if (lseek(s.fd, position, SEEK_SET) < 0) seek_failed(s, EXIT_STREAM_RANDOM_SEEK);
      const int64_t done = write(s.fd, data, size_t(length));
      if (done != length) finish_short_write(s, i, position, done);
      count_record(s);
    }
  } else {
    for (int64_t i = 0; i < s.record_count; i++) {
      int64_t record = random_record(s, i, true);
      int64_t position = record * s.record_bytes;
      if (rlocking) mylockr(s.fd, 1, 0, position, s.record_bytes);
      // Filled by the record's place in the file, not by its turn i, so the contents do not depend
      // on the order of writing.
      if (fills_records()) fill_record(s.buf, s.record_bytes, record);
      if (compute_flag) s.compute_sum += do_compute(s.compute_delay);
      if (stop_raised() && !s.stopped) writer_stopped(s, position, false);
      if (purge) purgeit(s.buf, s.record_bytes);
      // A mapped file needs no file position; write_record is handed the offset.
      if (s.map == nullptr && !seek_stream(s, position, SEEK_SET))
        seek_failed(s, EXIT_STREAM_RANDOM_SEEK);
      double transfer_start = Q_flag ? time_so_far() : 0;
      put_record(s, i, position);
      if (Q_flag) write_stream_latency(s, position, transfer_start, s.record_bytes);
      count_record(s);
      if (rlocking) mylockr(s.fd, 0, 0, position, s.record_bytes);
    }
  }
  return end_writer(s, CODE_RANDOM_WRITE);
}
