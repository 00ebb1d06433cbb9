// Tests 6 and 7: the write and read passes through the standard library's
// buffered streams, with a stream buffer of exactly one record.
#include <fcntl.h>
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

namespace {

// Page-aligned, so that direct I/O (-I) can transfer from it.
char *stream_buffer(int64_t reclen) {
  void *block = nullptr;
  // The block is shared by the passes of one test and freed by the caller after the last fclose,
  // since a stream may use its buffer until it is closed.
  if (posix_memalign(&block, size_t(page_size), size_t(reclen)) != 0) {
    perror("Memory allocation failed:");
    exit(EXIT_NO_STREAM_BUFFER);
  }
  return static_cast<char *>(block);
}

// Under -I the stream's descriptor bypasses the page cache as the others do.
void use_direct_io(FILE *stream) {
  // Goes on only when -I is off or the descriptor accepted direct I/O; a refusal ends the run
  // rather than giving figures of cached transfers.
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

}  // namespace

// Each pass opens the file, writes numrecs records from the start and closes it again. Rates are
// reported after the last pass, and data1 receives that of the first pass, the only one under
// noretest. With mapping or async I/O on, it returns at once and leaves data1 untouched.
void fwrite_perf_test(int64_t kilo64, int64_t reclen, int64_t *data1, int64_t *) {
  if (mmapflag || async_flag) return;
  // Whole records only: 64 KB in records of 3000 bytes gives 21 records and 63000 bytes, and the
  // remaining 2536 bytes are not written. reclen must not be zero.
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  const int passes = noretest ? 1 : passes_max;
  const bool fill_first = verify || dedup || dedup_interior;
  // Plain verify fills the buffer once, as record 0, and writes that same content for every
  // record; diag_v or either dedup setting refills it with the number of each record.
  const bool fill_each = (verify && diag_v) || dedup || dedup_interior;
  char *stream_buf = stream_buffer(reclen);
  pass_results results;
  int64_t buffer_offset = 0;
  // Without any per-record option a record is its fwrite alone.
  const bool plain_records = !fill_each && no_per_record_options();

  for (int pass = 0; pass < passes; pass++) {
    // The CPU account of a pass spans the purge, the open and the final close, while the wall
    // interval starts just before the first record.
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    // An existing file is overwritten in place: bytes past the last record stay.
    const char *mode = (pass > 0 || check_filename(filename)) ? "r+" : "w+";
    // The second pass must not use "w+": for a name of the program's own that mode demands a new
    // file, and the first pass has just made it.
    FILE *stream = open_file_stream(filename, mode, own_test_file());
    if (stream == nullptr) {
      printf("\nCan not fdopen temp file: %s %d\n", filename, errno);
      fail_with("fdopen", EXIT_FWRITE_OPEN_FAILED);
    }
    use_direct_io(stream);
    fsync(fileno(stream));
    // Has to come before the first transfer on the stream; the fsync above works on the descriptor
    // and does not count as one.
    setvbuf(stream, stream_buf, _IOFBF, size_t(reclen));
    // Rotation may have left buffer elsewhere at the end of the previous pass.
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);
    if (fill_first) fill_buffer(buffer, reclen, pattern, sverify, 0);

    double starttime = time_so_far();
    double compute_val = 0;
    if (plain_records) {
      const char *const record = buffer;
      const size_t length = size_t(reclen);
      for (int64_t i = 0; i < numrecs; i++)
        if (fwrite(record, length, 1, stream) != 1) fwrite_error(i, stream);
    } else {
      for (int64_t i = 0; i < numrecs; i++) {
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        if (fill_each) fill_buffer(buffer, reclen, pattern, sverify, i);
        if (purge) purgeit(buffer, reclen);
        // One item of reclen bytes, so the result is 1 for a complete record and 0 for anything
        // shorter.
        if (fwrite(buffer, size_t(reclen), 1, stream) != 1) fwrite_error(i, stream);
      }
    }
    // fflush hands the library's buffered bytes to the kernel and fsync sends them on to the
    // device, so the order matters. Done here, their cost is part of the measured time.
    if (include_flush) {
      fflush(stream);
      if (fsync(fileno(stream)) == -1) abort_with("fsync");
    }
    if (include_close && fclose(stream) == -1) abort_with("fclose");
    results.elapsed[pass] = end_of_interval(starttime, compute_val, reclen);
    // The stream is closed exactly once per pass: above, inside the interval, or here, after the
    // elapsed time has been taken.
    if (!include_close) {
      if (fflush(stream) == -1) abort_with("fflush");
      if (fsync(fileno(stream)) == -1) abort_with("fsync");
      if (fclose(stream) == -1) abort_with("fclose");
    }
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(stream_buf);

  report_passes(&results, passes, amount_of(numrecs, filebytes), "%9lld", "%9lld");
  *data1 = int64_t(results.rate[0]);
}

// Reads the file back from its start in each pass and checks the records, so it needs a file of at
// least numrecs records. Like the write test it does nothing under mapping or async I/O, and then
// sets neither result.
void fread_perf_test(int64_t kilo64, int64_t reclen, int64_t *data1, int64_t *data2) {
  if (mmapflag || async_flag) return;
  int64_t numrecs = kilo64 * 1024 / reclen;
  int64_t filebytes = numrecs * reclen;
  const int passes = noretest ? 1 : passes_max;
  char *stream_buf = stream_buffer(reclen);
  pass_results results;
  int64_t buffer_offset = 0;
  const record_check check = reader_check();
  // Without any per-record option a record is its fread and its check alone.
  const bool plain_records = no_per_record_options();

  for (int pass = 0; pass < passes; pass++) {
    cpu_begin(&results.cpu[pass]);
    if (Uflag) purge_buffer_cache();
    FILE *stream = open_file_stream(filename, "r", own_test_file());
    if (stream == nullptr) {
      printf("\nCan not fdopen temp file: %s\n", filename);
      fail_with("fdopen", EXIT_FREAD_OPEN_FAILED);
    }
    use_direct_io(stream);
    // A second descriptor on the same file, used only to write out its dirty pages before the
    // clock starts. If it cannot be opened the flush is skipped and the pass goes on.
    int flush_fd = open_file(filename, O_RDONLY, 0, own_test_file());
    if (flush_fd >= 0) {
      fsync(flush_fd);
      close(flush_fd);
    }
    setvbuf(stream, stream_buf, _IOFBF, size_t(reclen));
    buffer = mainbuffer;
    if (fetchon) fetchit(buffer, reclen);

    double compute_val = 0;
    double starttime = time_so_far();
    if (plain_records) {
      char *const record = buffer;
      const int64_t length = reclen;
      for (int64_t i = 0; i < numrecs; i++) {
        // End of file also lands here: a file shorter than numrecs records ends the run instead of
        // yielding a rate.
        if (fread(record, size_t(length), 1, stream) != 1) fread_error(i, record);
        // The check runs inside the timed loop, so its cost is part of the interval; a mismatch
        // ends the whole run.
        if (check_record(check, record, length, i, length) != 0) exit(EXIT_FREAD_VERIFY_FAILED);
      }
    } else {
      for (int64_t i = 0; i < numrecs; i++) {
        if (compute_flag) compute_val += do_compute(compute_time);
        if (multi_buffer) buffer = rotate_buffer(&buffer_offset, reclen);
        if (purge) purgeit(buffer, reclen);
        if (fread(buffer, size_t(reclen), 1, stream) != 1) fread_error(i, buffer);
        if (check_record(check, buffer, reclen, i, reclen) != 0) exit(EXIT_FREAD_VERIFY_FAILED);
      }
    }
    if (include_flush) fflush(stream);
    if (include_close) fclose(stream);
    results.elapsed[pass] = end_of_interval(starttime, compute_val, reclen);
    // Closing after the interval keeps its cost out of the elapsed time, though still inside the
    // CPU account.
    if (!include_close) {
      fflush(stream);
      fclose(stream);
    }
    cpu_end(&results.cpu[pass]);
    rest_after_pass();
  }
  free(stream_buf);

  report_passes(&results, passes, amount_of(numrecs, filebytes), "%8lld", "%9lld");
  *data1 = int64_t(results.rate[0]);
  *data2 = 1;
}
