// The steps every stream workload shares.
#include "throughput/stream_steps.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/run_progress.h"
#include "base/stream_host.h"
#include "clock/clock.h"
#include "patterns/patterns.h"
#include "platform/unbuffered_file.h"
#include "single/single.h"
#include "telemetry/telemetry.h"
#include "throughput/started_streams.h"
#include "throughput/status_table.h"

namespace {

// ctime_r writes up to 26 bytes, its newline and the terminating null included, so 32 leaves room.
constexpr int DATE_TEXT_SIZE = 32;
constexpr int AUX_NAME_SIZE = 64;

bool thread_stream() { return current_stream_host() == stream_host::thread; }

[[noreturn]] void aux_file_failed(stream &s, const char *name) {
  // Goes first because it stores errno, which the printf below may change.
  report_client_error();
  printf("Unable to open %s\n", name);
  fail_stream(s, EXIT_STREAM_AUX_FILE);
}

}  // namespace

void seek_failed(stream &s, int status) {
  report_client_error();
  perror("lseek");
  fail_stream(s, status);
}

int64_t next_traj_record(stream &s, int64_t entry) {
  int64_t size = 0;
  // The entry's own delay replaces the one stream_setup took from compute_time.
  int64_t offset = get_traj(s.traj, &size, &s.compute_delay);
  // An entry before the file, or beyond the stream's buffer or its mapping.
  if (!traj_entry_fits(entry, offset, size, s.map != nullptr, offset, s.file_bytes)) {
    report_client_error();
    // Does not return: the thread or the process ends here, so the seek below only sees entries
    // that fit.
    fail_stream(s, EXIT_TELEMETRY_INVALID_ENTRY);
  }
  // The record size now varies per entry, and later steps such as stream_elapsed and stream_count
  // use the size of the last one.
  s.record_bytes = size;
  seek_stream(s, offset, SEEK_SET);
  return offset;
}

void get_date(char *date_text) {
  time_t now = time(nullptr);
  // The text ends with a newline, which is why the log lines that print it add none.
  ctime_r(&now, date_text);
}

void stream_setup(stream &s, int slot_argument, bool write_traj, bool read_traj) {
  s = stream{};
  // 0 is a valid descriptor, so -1 marks that no file is open.
  s.fd = -1;
  const bool thread = thread_stream();
  // A stream process inherits chid, set by the driver before the fork; a thread gets its slot as
  // the argument.
  s.slot = thread ? slot_argument : chid;
  if (thread) chid = s.slot;
  s.record = &shmaddr[s.slot];
  s.records_done = &progress_counts()[s.slot].records;
  publish_records(s.records_done, 0);
  s.buf = thread ? barray[s.slot] : buffer;
  if (thread) thread_dedup_temp = dedup_scratch[s.slot];
  s.record_bytes = reclen;
  s.record_count = numrecs64;
  s.file_bytes = reclen * numrecs64;
  // With a trajectory, its file size and operation count replace the run's; the write one wins
  // when both apply.
  if (write_traj && w_traj_flag) {
    s.file_bytes = w_traj_fsize;
    s.record_count = w_traj_ops;
  } else if (read_traj && r_traj_flag) {
    s.file_bytes = r_traj_fsize;
    s.record_count = r_traj_ops;
  }
  if (compute_flag) s.compute_delay = compute_time;
  s.check = reader_check();
}

void name_stream_file(stream &s, bool shared_rule) {
  // With a shared file every stream forms the name of slot 0 and so opens the same file.
  form_stream_name(s.name, shared_rule && share_file ? 0 : s.slot);
  // The noted name is a single buffer per process, so streams that are threads would overwrite
  // each other's.
  if (current_stream_host() == stream_host::process) note_own_stream_file(s.name);
}

bool open_stream_file(stream &s, int flags, int mode) {
  // Kept as finally used, so that reopen_stream_file opens the file in the same way.
  s.open_flags = direct_io(flags);
  s.fd = open_file(s.name, s.open_flags, mode, own_stream_files());
  return s.fd >= 0;
}

bool reopen_stream_file(stream &s) {
  if (s.unbuffered_io) {
    s.fd = platform::create_file(s.name, platform::open_disposition::open_existing,
                                 links_for(own_stream_files()));
    return s.fd != platform::invalid_file_handle;
  }
  // Without O_CREAT and O_TRUNC the data already written survives the reopening; mode 0 is enough
  // as no file is created.
  s.fd = open_file(s.name, s.open_flags & ~(O_CREAT | O_TRUNC), 0, own_stream_files());
  return s.fd >= 0;
}

void close_stream_file(stream &s) {
  if (s.unbuffered_io)
    platform::close_handle(s.fd);
  else
    close(s.fd);
  s.fd = -1;
}

bool seek_stream(stream &s, int64_t offset, int whence) {
  if (s.unbuffered_io) {
    // Only SEEK_SET and SEEK_CUR may be passed here: anything but SEEK_SET moves from the current
    // position.
    platform::move_method method = whence == SEEK_SET ? platform::move_method::file_begin
                                                      : platform::move_method::file_current;
    return platform::set_file_pointer(s.fd, offset, method) >= 0;
  }
  return lseek(s.fd, offset, whence) >= 0;
}

void open_stream_latency(stream &s, const char *name_pattern, const char *header) {
  if (!Q_flag) return;
  char name[AUX_NAME_SIZE];
  // The pattern must hold exactly one int conversion, for the slot; a longer name is cut to 63
  // characters.
  snprintf(name, sizeof name, name_pattern, static_cast<int>(s.slot));
  s.latency = open_file_stream(name, "a", true);
  if (s.latency == nullptr) aux_file_failed(s, name);
  fputs(header, s.latency);
}

void open_stream_latency(stream &s, const char *name_pattern) {
  open_stream_latency(s, name_pattern, latency_header);
}

void open_stream_log(stream &s, const char *start_label, const char *end_label) {
  if (!L_flag) return;
  char name[AUX_NAME_SIZE];
  snprintf(name, sizeof name, "Child_%d.log", static_cast<int>(s.slot));
  s.log = open_file_stream(name, "a", true);
  if (s.log == nullptr) aux_file_failed(s, name);
  s.log_end_label = end_label;
  char date[DATE_TEXT_SIZE];
  get_date(date);
  fprintf(s.log, "%-25s %s", start_label, date);
  // Puts the start line in the file now, not when the log is closed at the end of the stream.
  fflush(s.log);
}

void write_stream_latency(stream &s, int64_t offset, double transfer_start, int64_t bytes) {
  write_latency_line(s.latency, offset, time_so_far() - transfer_start - time_res, bytes);
}

// Extras that were not opened are null and skipped, and closed ones become null, so a second call
// does nothing.
void close_stream_extras(stream &s) {
  if (s.latency != nullptr) fclose(s.latency);
  s.latency = nullptr;
  if (s.traj != nullptr) fclose(s.traj);
  s.traj = nullptr;
  if (s.log != nullptr) {
    char date[DATE_TEXT_SIZE];
    get_date(date);
    fprintf(s.log, "%-25s %s", s.log_end_label, date);
    fclose(s.log);
    s.log = nullptr;
  }
}

void wait_at_barrier(stream &s) {
  s.record->throughput = 0;
  s.record->actual = 0;
  // Returns only after the driver's release; the results are zeroed before it because it announces
  // the stream as ready.
  wait_for_release(s);
  s.kb_counted = 0;
  publish_records(s.records_done, 0);
  s.record->actual = 0;
  s.record->throughput = 0;
  s.stopped = false;
}

// A thread stream counts its own CPU time, not that of every stream of the
// process.
double stream_cputime() { return thread_stream() ? thread_cputime_so_far() : cputime_so_far(); }

void start_clock(stream &s) {
  s.start = time_so_far();
  // finish_stream reads these two starts under the same flag.
  if (cpuutilflag) {
    s.wall_start = s.start;
    s.cpu_start = stream_cputime();
  }
}

double stream_elapsed(const stream &s, bool less_compute) {
  // With start 10, now 14, time_res 0 and a compute_sum of 1, the elapsed time is 4, or 3 with
  // less_compute.
  double elapsed = time_so_far() - s.start - time_res;
  if (less_compute) elapsed -= s.compute_sum;
  return minimum_elapsed(elapsed, s.record_bytes);
}

void record_result(stream &s, double count, double elapsed) {
  // 4096 KB in 2 seconds give 2048; with OPS_flag the count is operations instead.
  s.record->throughput = static_cast<float>(count / elapsed);
  s.record->actual = static_cast<float>(count);
}

void flush_stream_file(stream &s) {
  // A mapping is synced through its own pages; an unbuffered file without one needs no step here.
  if (s.map != nullptr)
    msync(s.map, static_cast<size_t>(s.file_bytes), MS_SYNC);
  else if (!s.unbuffered_io)
    fsync(s.fd);
}

void lock_whole_file(stream &s, bool reader) {
  if (!file_lock) return;
  // A failed lock is only printed, and the stream goes on without it.
  if (mylockf(s.fd, 1, reader ? 1 : 0) != 0)
    printf(reader ? "File lock for read failed. %d\n" : "File lock for write failed. %d\n", errno);
}

void unlock_whole_file(stream &s, bool reader, const char *failure_line) {
  if (!file_lock) return;
  if (mylockf(s.fd, 0, reader ? 1 : 0) != 0) printf(failure_line, errno);
}

void finish_stream(stream &s, int code) {
  if (cpuutilflag) {
    double cpu = stream_cputime() - s.cpu_start;
    // A difference below the clock's resolution counts as none: 0.005 at a resolution of 0.01 is
    // stored as 0.
    if (cpu < cputime_res) cpu = 0;
    s.record->cputime = static_cast<float>(cpu);
    s.record->walltime = static_cast<float>(time_so_far() - s.wall_start);
  }
  // Comes last because it hands the record over: the idle flag is stored after the result fields.
  report_stream_result(s, code);
}

void remove_stream_file(const stream &s) {
  if (!no_unlink && check_filename(s.name)) unlink(s.name);
}

void shift_buffer(stream &s) {
  // Spreads the streams over different cache offsets: with a 64 KB cache size and 16 KB records,
  // slot 5 moves by 5 % 4 = 1 record, 16 KB. The shift stays below one cache size, the room
  // prepare_thread_buffers leaves for it.
  if (s.record_bytes < cache_size)
    s.buf += (s.slot % (cache_size / s.record_bytes)) * s.record_bytes;
}

void build_stream_order(stream &s) {
  s.order = static_cast<uint64_t *>(malloc(static_cast<size_t>(s.record_count) * sizeof(uint64_t)));
  // Not fatal: s.order stays null, and random_record then draws each record independently, so
  // records can repeat or be left out.
  if (s.order == nullptr) {
    fprintf(stderr, "Random uniqueness fallback.\n");
    init_by_array64(random_order_key, random_order_key_length);
    return;
  }
  build_random_order(s.order, s.record_count);
}

int64_t random_record(const stream &s, int64_t i, bool writer) {
  if (s.order != nullptr) return static_cast<int64_t>(s.order[i]);
  uint64_t count = static_cast<uint64_t>(s.record_count);
  if (writer) {
    int64_t r1 = next_rand(), r2 = next_rand(), r3 = next_rand();
    // Draws 1, 2 and 3 combine to 4295098371, which for 1000 records picks record 371. The
    // unsigned remainder keeps the result from being negative.
    return static_cast<int64_t>(static_cast<uint64_t>((r1 << 32) | (r2 << 16) | r3) % count);
  }
  return static_cast<int64_t>(genrand64_int64() % count);
}

void close_file_and_map(stream &s) {
  // Does not sync: a flush that should be timed has to come before, as in end_after_timing.
  if (s.map != nullptr) mmap_end(s.map, s.file_bytes);
  s.map = nullptr;
  close_stream_file(s);
}

void final_close(stream &s, bool writer) {
  if (s.map != nullptr) {
    // Only a writer has data to bring to disk; a reader just unmaps and closes.
    if (writer) msync(s.map, static_cast<size_t>(s.file_bytes), MS_SYNC);
    mmap_end(s.map, s.file_bytes);
    s.map = nullptr;
  } else if (writer && !s.unbuffered_io) {
    fsync(s.fd);
  }
  close_stream_file(s);
}

double stream_count(const stream &s, bool ops_by_records) {
  if (!OPS_flag) return static_cast<double>(s.kb_counted);
  if (ops_by_records) return static_cast<double>(published_records(s.records_done));
  // Multiplies before dividing, as this is integer arithmetic: 4096 KB in records of 8192 bytes
  // are 512 operations.
  return static_cast<double>(s.kb_counted * BYTES_PER_KB / s.record_bytes);
}

int end_after_timing(stream &s, bool reader, bool ops_by_records, int code,
                     const char *unlock_failure_line) {
  // Needs the descriptor, so it comes before any close.
  unlock_whole_file(s, reader, unlock_failure_line);
  if (include_flush) flush_stream_file(s);
  if (include_close) close_file_and_map(s);
  // The clock is read here, so the flush and close above count when they are included, while
  // final_close below stays outside the measured time.
  record_result(s, stream_count(s, ops_by_records), stream_elapsed(s, true));
  // Without -x the first stream to finish stops the others, after its own result is stored.
  if (!xflag) raise_stop_flag();
  finish_stream(s, code);
  if (!include_close) final_close(s, !reader);
  close_stream_extras(s);
  // Only a cluster client's stream returns from this call; a thread or process ends in it, so
  // files must be closed by now.
  return end_stream(s);
}
