// Mechanics shared by the passes of every single-stream test.
#include "single/pass.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/abort.h"
#include "base/exit_status.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "report/report.h"
#include "single/single.h"
#include "telemetry/telemetry.h"

namespace {

constexpr double shortest_interval = 0.000001;  // seconds
constexpr double microseconds_per_second = 1000000.0;
constexpr int kb_shift = 10;

// Truncation toward zero; a quotient without a finite value (no amount, or
// an interval of zero) counts as 0, one beyond the range as the largest value.
uint64_t truncate_rate(double quotient) {
  if (!std::isfinite(quotient) || quotient <= 0) return 0;
  // As a double this constant is 2^64. Anything below it fits, while converting a larger value to
  // uint64_t would be undefined.
  if (quotient >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(quotient);
}

// The streams of one process may hit a short interval together.
void note_poor_timer(int64_t record_length) {
  // The globals are plain integers; atomic_ref makes these accesses atomic without changing their
  // type.
  std::atomic_ref<int>(res_prob).store(1, std::memory_order_relaxed);
  std::atomic_ref<int64_t> largest(rec_prob);
  int64_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once the global holds at least this length.
  // If 4096 and 65536 arrive together, 65536 remains.
  while (seen < record_length && !largest.compare_exchange_weak(seen, record_length)) {
  }
}

}  // namespace

// Pairs with cpu_end on the same account. Without cpuutilflag both leave the account untouched.
void cpu_begin(cpu_account *account) {
  if (!cpuutilflag) return;
  account->wall_start = time_so_far();
  account->cpu_start = cputime_so_far();
}

void cpu_end(cpu_account *account) {
  if (!cpuutilflag) return;
  account->cputime = cputime_so_far() - account->cpu_start;
  // CPU time below the clock's resolution counts as none.
  if (account->cputime < cputime_res) account->cputime = 0;
  account->walltime = time_so_far() - account->wall_start;
  // The two clocks are read separately, so wall time is raised to the CPU time where it came out
  // smaller; CPU time never exceeds wall time in a report.
  if (account->walltime < account->cputime) account->walltime = account->cputime;
}

// An interval under a microsecond, even a negative one left by the subtractions in
// end_of_interval, is replaced by time_res and noted as a timer problem.
double minimum_elapsed(double elapsed, int64_t record_length) {
  if (elapsed >= shortest_interval) return elapsed;
  note_poor_timer(record_length);
  return time_res;
}

double end_of_interval(double start, double compute_delay, int64_t record_length) {
  // The timer's own resolution and the deliberate compute time are not I/O: 0.5 s on the clock
  // with 0.1 s of computing counts as just under 0.4 s.
  return minimum_elapsed(time_so_far() - start - time_res - compute_delay, record_length);
}

int64_t amount_of(int64_t operations, int64_t bytes) {
  return (OPS_flag || MS_flag) ? operations : bytes;
}

// MS_flag takes precedence and yields microseconds per operation: 2 s for 1000 operations give
// 2000. Otherwise the result is operations per second, or KB per second for bytes: 1048576 bytes
// in 0.5 s give 2097152 >> 10 = 2048.
uint64_t pass_rate(double elapsed, int64_t amount) {
  if (MS_flag)
    return amount == 0 ? 0 : truncate_rate(elapsed / double(amount) * microseconds_per_second);
  uint64_t rate = truncate_rate(double(amount) / elapsed);
  return OPS_flag ? rate : rate >> kb_shift;
}

void store_pass(const cpu_account &account, uint64_t rate) {
  if (cpuutilflag) store_times(account.walltime, account.cputime);
  store_value(int64_t(rate));
}

void report_passes(pass_results *results, int passes, int64_t amount, const char *first_format,
                   const char *second_format) {
  for (int pass = 0; pass < passes; pass++)
    results->rate[pass] = pass_rate(results->elapsed[pass], amount);
  // This loop runs to passes_max, not passes, so a row stores the same number of results when
  // noretest leaves out the second pass.
  for (int pass = 0; pass < passes_max; pass++) store_pass(results->cpu[pass], results->rate[pass]);
  print_rate(first_format, results->rate[0]);
  print_rate(second_format, results->rate[1]);
}

latency_ticks latency_start() { return {utime_so_far(), stime_so_far()}; }

void latency_summary(FILE *file, const latency_ticks &start, double starttime) {
  write_latency_summary(file, stime_so_far() - start.system, utime_so_far() - start.user,
                        time_so_far() - starttime);
}

// The position is returned because the transfer that follows moves the file pointer, while the
// lock stays where it was taken.
int64_t lock_record_here(int fd, int rdwr, int64_t length) {
  int64_t position = lseek(fd, 0, SEEK_CUR);
  mylockr(fd, 1, rdwr, position, length);
  return position;
}

// Flush and close count towards the time only under include_flush and include_close. Without
// include_close both still happen after the clock is read, so a flush may run twice, the second
// time untimed. A writer ends the run when one fails; a reader ignores it.
double finish_pass(record_file &file, double starttime, double compute_delay, bool writer,
                   cpu_account *cpu) {
  auto flush = [&] {
    if (file.unbuffered_io) return;
    writer ? flush_or_abort(file) : flush_quietly(file);
  };
  auto close_file = [&] {
    if (file.unbuffered_io)
      platform::close_handle(file.fd);
    else
      writer ? close_or_abort(file) : close_quietly(file);
  };
  if (include_flush) flush();
  if (include_close) close_file();
  double elapsed = end_of_interval(starttime, compute_delay, file.record_bytes);
  // The CPU account closes right after the clock, before the untimed flush and close can add to
  // it.
  if (cpu != nullptr) cpu_end(cpu);
  if (!include_close) {
    flush();
    close_file();
  }
  return elapsed;
}

char *rotate_buffer(int64_t *offset, int64_t record_length) {
  *offset += record_length;
  // The offset advances before use, and the last usable one still leaves room for a whole record.
  // In a buffer of four records, the calls from offset 0 return records 1, 2, 3 and then 0.
  if (*offset > MAXBUFFERSIZE - record_length) *offset = 0;
  return mbuffer + *offset;
}

// msync takes page-aligned addresses only; the range is widened to the page
// that holds the record's first byte.
void sync_mapped_record(char *map, int64_t offset, int64_t length) {
  if (mmapnsflag) return;
  // With 4096-byte pages, offset 6144 and length 1024 become start 4096 and length 3072.
  int64_t start = offset / page_size * page_size;
  length += offset - start;
  if (mmapasflag) msync(map + start, size_t(length), MS_ASYNC);
  if (mmapssflag) msync(map + start, size_t(length), MS_SYNC);
}

int sync_map(char *map, int64_t length) {
  // initfile returns nullptr for an empty range; having nothing to sync counts as success, so
  // flush_or_abort carries on.
  if (map == nullptr) return 0;
  return msync(map, size_t(length), MS_SYNC);
}

void flush_quietly(const record_file &file) {
  if (mmapflag)
    sync_map(file.map, file.file_bytes);
  else
    fsync(file.fd);
}

void close_quietly(const record_file &file) {
  // Unmapping does not close the descriptor, so a mapped file needs both calls.
  if (mmapflag) mmap_end(file.map, file.file_bytes);
  close(file.fd);
}

void flush_or_abort(const record_file &file) {
  int flushed = mmapflag ? sync_map(file.map, file.file_bytes) : fsync(file.fd);
  if (flushed == -1) abort_with("fsync");
}

void close_or_abort(const record_file &file) {
  // A failed unmap is only reported by mmap_end; a failed close ends the run.
  if (mmapflag) mmap_end(file.map, file.file_bytes);
  if (close(file.fd) == -1) abort_with("close");
}

// Prints the reason and returns false for an entry that cannot be replayed. In a mapped file the
// record lies at mapped_offset, not at offset, so the end is checked from there.
bool traj_entry_fits(int64_t entry, int64_t offset, int64_t size, bool mapped,
                     int64_t mapped_offset, int64_t mapped_bytes) {
  // A seek to a negative offset fails, and the record would land wherever
  // the file pointer stood.
  if (offset < 0) {
    printf("\n\tTelemetry entry %lld: offset %lld is before the start of the file.\n",
           static_cast<long long>(entry), static_cast<long long>(offset));
    return false;
  }
  if (size < 0 || size > MAXBUFFERSIZE) {
    printf("\n\tTelemetry entry %lld: size %lld is outside 0 to %lld bytes.\n",
           static_cast<long long>(entry), static_cast<long long>(size),
           static_cast<long long>(MAXBUFFERSIZE));
    return false;
  }
  if (!mapped) return true;
  int64_t end;
  // The size is known not to be negative here, so the sum can only overflow upwards; the largest
  // value then fails the next comparison.
  if (__builtin_add_overflow(mapped_offset, size, &end)) end = INT64_MAX;
  // Ending exactly at the end of the mapping is allowed: 8192 + 4096 fits 12288 mapped bytes, one
  // byte more does not.
  if (end > mapped_bytes) {
    printf("\n\tTelemetry entry %lld ends at %lld, past the %lld mapped bytes.\n",
           static_cast<long long>(entry), static_cast<long long>(end),
           static_cast<long long>(mapped_bytes));
    return false;
  }
  return true;
}

void check_traj_entry(int64_t entry, int64_t offset, int64_t size, int64_t mapped_offset,
                      int64_t mapped_bytes) {
  if (!traj_entry_fits(entry, offset, size, mmapflag != 0, mapped_offset, mapped_bytes))
    exit(EXIT_TELEMETRY_INVALID_ENTRY);
}

void replay_traj_entry(record_file &file, FILE *traj, int64_t entry) {
  // The entry also sets the record size and the compute time, so file.record_bytes changes from
  // entry to entry.
  int64_t offset = get_traj(traj, &file.record_bytes, &compute_time);
  // The check comes before the seek, so a bad entry ends the run without moving the file pointer.
  check_traj_entry(entry, offset, file.record_bytes, entry * file.record_bytes, file.file_bytes);
  seek_record_file(file, offset);
}

void abort_run() { abort_failed_write(); }

void write_error(int64_t block, int fd, ssize_t result) {
  printf("\nError writing block %lld, fd= %d\n", static_cast<long long>(block), fd);
  // Only a result of -1 sets errno; after a short write perror would print an unrelated error.
  if (result == -1) perror("write");
  abort_run();
}

void abort_with(const char *call) {
  perror(call);
  abort_failed_write();
}

void fail_with(const char *call, int status) {
  // perror comes first, while errno still belongs to the failed call.
  perror(call);
  exit(status);
}

void rest_after_pass() {
  if (restf) sleep(unsigned(rest_val));
}

void print_rate(const char *format, uint64_t rate) {
  if (silent) return;
  printf(format, static_cast<long long>(rate));
  // Without a newline the value could sit in the stdio buffer; the flush shows it as soon as the
  // test is done.
  fflush(stdout);
}
