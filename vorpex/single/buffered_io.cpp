// Tests 6 and 7: the write and read passes through the standard library's
// buffered streams, with a stream buffer of exactly one record.
#include <fcntl.h>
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

namespace {

// Page-aligned, so that direct I/O (-I) can transfer from it.
char *stream_buffer(int64_t record_bytes) {
  void *block = nullptr;
  if (posix_memalign(&block, size_t(page_size), size_t(record_bytes)) != 0) {
    perror("Memory allocation failed:");
    exit(EXIT_NO_STREAM_BUFFER);
  }
  return static_cast<char *>(block);
}

// Under -I the stream's descriptor bypasses the page cache as the others do.
void use_direct_io(FILE *stream) {
  if (!direct_flag || set_direct_io(fileno(stream))) return;
  printf("\nCan not use direct I/O on temp file: %s\n", filename);
  fail_with("fcntl", EXIT_DIRECT_IO_REFUSED);
}

[[noreturn]] void fwrite_error(int64_t record, FILE *stream) {
  printf("\nError fwriting block %lld, fd= %d\n", static_cast<long long>(record), fileno(stream));
  abort_with("fwrite");
}

[[noreturn]] void fread_error(int64_t record, const char *address) {
  printf("\nError freading block %lld %lx\n", static_cast<long long>(record),
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  fail_with("read", EXIT_FREAD_SHORT_READ);
}

// The end of a buffered pass, as finish_pass does it for a descriptor: the
// flush of -e and the close of -c inside the timing, the clock, then the
// untimed flush and close. A writer's data reaches the disk, or the run ends.
double finish_buffered_pass(record_file &file, double starttime, double compute_delay,
                            bool writer) {
  FILE *stream = file.stdio;
  if (include_flush) {
    fflush(stream);
    if (writer && fsync(fileno(stream)) == -1) abort_with("fsync");
  }
  if (include_close && fclose(stream) == -1 && writer) abort_with("fclose");
  double elapsed = end_of_interval(starttime, compute_delay, file.record_bytes);
  if (!include_close) {
    if (fflush(stream) == -1 && writer) abort_with("fflush");
    if (writer && fsync(fileno(stream)) == -1) abort_with("fsync");
    if (fclose(stream) == -1 && writer) abort_with("fclose");
  }
  file.stdio = nullptr;
  return elapsed;
}

}  // namespace

void fwrite_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *data1, int64_t *) {
  if (mmapflag || async_flag) return;
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  const int passes = noretest ? 1 : passes_max;
  const fill_rule fill = fill_rule_in_force();
  char *stream_buf = stream_buffer(record_bytes);
  pass_results results;
  record_options options;
  options.fill_each = fill.each;
  // Without any per-record option a record is its fwrite alone.
  const bool plain_records = !fill.each && no_per_record_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    // An existing file is overwritten in place: bytes past the last record stay.
    const char *mode = (pass > 0 || check_filename(filename)) ? "r+" : "w+";
    FILE *stream = file.stdio = open_file_stream(filename, mode, own_test_file());
    if (stream == nullptr) {
      printf("\nCan not fdopen temp file: %s %d\n", filename, errno);
      fail_with("fdopen", EXIT_FWRITE_OPEN_FAILED);
    }
    use_direct_io(stream);
    fsync(fileno(stream));
    setvbuf(stream, stream_buf, _IOFBF, size_t(record_bytes));
    char *const data = mainbuffer;
    const size_t length = size_t(record_bytes);
    if (fetchon) fetchit(data, record_bytes);
    if (fill.first) fill_record(data, record_bytes, 0);

    double starttime = time_so_far();
    options.compute_seconds = 0;
    if (plain_records) {
      for (int64_t i = 0; i < record_count; i++)
        if (fwrite(data, length, 1, stream) != 1) fwrite_error(i, stream);
    } else {
      for (int64_t i = 0; i < record_count; i++) {
        const char *record = before_record(options, data, record_bytes, i);
        if (fwrite(record, length, 1, stream) != 1) fwrite_error(i, stream);
      }
    }
    results.elapsed[pass] = finish_buffered_pass(file, starttime, options.compute_seconds, true);
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(stream_buf);

  report_passes(&results, passes, amount_of(record_count, file.file_bytes), "%9lld", "%9lld");
  *data1 = int64_t(results.rate[0]);
}

void fread_perf_test(int64_t kilo64, int64_t record_bytes, int64_t *data1, int64_t *data2) {
  if (mmapflag || async_flag) return;
  const int64_t record_count = kilo64 * 1024 / record_bytes;
  record_file file{.record_bytes = record_bytes, .file_bytes = record_count * record_bytes};
  const int passes = noretest ? 1 : passes_max;
  char *stream_buf = stream_buffer(record_bytes);
  pass_results results;
  record_options options;
  const record_check check = reader_check();
  // Without any per-record option a record is its fread and its check alone.
  const bool plain_records = no_per_record_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    FILE *stream = file.stdio = open_file_stream(filename, "r", own_test_file());
    if (stream == nullptr) {
      printf("\nCan not fdopen temp file: %s\n", filename);
      fail_with("fdopen", EXIT_FREAD_OPEN_FAILED);
    }
    use_direct_io(stream);
    int flush_fd = open_file(filename, O_RDONLY, 0, own_test_file());
    if (flush_fd >= 0) {
      fsync(flush_fd);
      close(flush_fd);
    }
    setvbuf(stream, stream_buf, _IOFBF, size_t(record_bytes));
    char *const data = mainbuffer;
    const int64_t length = record_bytes;
    if (fetchon) fetchit(data, length);

    options.compute_seconds = 0;
    double starttime = time_so_far();
    if (plain_records) {
      for (int64_t i = 0; i < record_count; i++) {
        if (fread(data, size_t(length), 1, stream) != 1) fread_error(i, data);
        if (check_record(check, data, length, i, length) != 0) exit(EXIT_FREAD_VERIFY_FAILED);
      }
    } else {
      for (int64_t i = 0; i < record_count; i++) {
        char *record = before_record(options, data, length, i);
        if (fread(record, size_t(length), 1, stream) != 1) fread_error(i, record);
        if (check_record(check, record, length, i, length) != 0) exit(EXIT_FREAD_VERIFY_FAILED);
      }
    }
    results.elapsed[pass] = finish_buffered_pass(file, starttime, options.compute_seconds, false);
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(stream_buf);

  report_passes(&results, passes, amount_of(record_count, file.file_bytes), "%8lld", "%9lld");
  *data1 = int64_t(results.rate[0]);
  *data2 = 1;
}
