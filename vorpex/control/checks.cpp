// The checks that combine several options, run after the last option.
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/settings.h"
#include "control/control.h"
#include "control/option_scan.h"
#include "control/run_flow.h"
#include "single/single.h"
#include "throughput/started_streams.h"

// Applies only to the master of a distributed run. Spare clients are fine: with maxt 5, five or
// more clients pass and four end the run.
void check_stage_a1() {
  if (distributed && master_vorpex && clients_found < maxt)
    refuse(EXIT_MORE_STREAMS_THAN_CLIENTS,
           "You can not specify more threads/processes than you have in the client file list");
}

// Both limits are held in bytes and divided by 1024 only for the message. Equal limits pass,
// leaving a single record size.
void check_stage_a2() {
  if (min_rec_size > max_rec_size) {
    printf("Error: minimum record size %lld KB is greater than maximum record size %lld KB\n \n",
           (long long)(min_rec_size / 1024), (long long)(max_rec_size / 1024));
    exit(EXIT_SIZE_CONFLICT);
  }
}

// refuse() exits, so the first conflict found decides message and status, and each later check can
// rely on the earlier ones having passed.
void check_stage_b() {
  const bool telemetry = w_traj_flag || r_traj_flag;
  if (sverify == 0 && telemetry)
    refuse(EXIT_OPTION_CONFLICT, "\n\tFull verification not supported in telemetry mode.\n");
  if (disrupt_flag && telemetry)
    refuse(EXIT_OPTION_CONFLICT, "\n\tDisrupt not supported in telemetry mode.\n");
  if (aflag && telemetry) {
    // The message has two lines: this prints the first, and refuse() prints the second and exits.
    printf("\n\tAuto mode not supported in telemetry mode.\n");
    refuse(EXIT_OPTION_CONFLICT, "\tTry:   -i 0 -i 1 \n");
  }
  // Only write telemetry fixes the file and record size; read telemetry alone still accepts both
  // options.
  if (sflag && w_traj_flag)
    refuse(EXIT_OPTION_CONFLICT, "\n\tSize of file is determined by telemetry file.\n");
  if (rflag && w_traj_flag)
    refuse(EXIT_OPTION_CONFLICT, "\n\tRecord size of file is determined by telemetry file.\n");
  if (stride_flag && telemetry)
    refuse(EXIT_OPTION_CONFLICT, "\n\tStride size is determined by telemetry file.\n");
  if (trflag && MS_flag)
    refuse(EXIT_OPTION_CONFLICT, "\n\tMicrosecond mode not supported in throughput mode.\n");
  if (trflag && (auto_mode || aflag || yflag || qflag || nflag || gflag))
    refuse(EXIT_OPTION_CONFLICT, "\n\tCan not mix throughput mode and auto-mode flags.\n");
  if (fflag && trflag)
    refuse(EXIT_OPTION_CONFLICT, "\n\tYou must use -F when using multiple threads or processes.\n");
  if (aflag && mfflag) refuse(EXIT_OPTION_CONFLICT, "\n\tYou must use -f when using auto mode.\n");
  // Must stay ahead of the plain async check, which would otherwise catch this case and end with
  // EXIT_NO_ASYNC.
  if (async_flag && mmapflag)
    refuse(EXIT_MMAP_WITH_ASYNC, "\n\tSorry ... Only mmap or async but not both\n");
  if (async_flag) refuse(EXIT_NO_ASYNC, "\n\tSorry ... This version does not support async I/O\n");
  if (no_write && !include_tflag)
    refuse(EXIT_NO_ASYNC, "You must specify which tests ( -i # ) when using -+E");
  // Rebuilds the mask from the chosen tests, one bit per test number: tests 0 and 1 give 1 | 2 =
  // 3. The 64-bit one keeps shifts beyond bit 31 valid. Without a choice the mask keeps its
  // earlier value.
  if (include_tflag) {
    include_mask = 0;
    for (int test = 0; test < NUM_TESTS; test++)
      if (include_test[test]) include_mask |= int64_t(1) << test;
  }
  if (no_write && (include_test[WRITE_TEST] || include_test[REWRITE_REC_TEST] ||
                   include_test[FWRITER_TEST] || include_test[RANDOM_MIX_TEST]))
    refuse(EXIT_NO_WRITE_CONFLICT, "You must disable any test that writes when using -+E");
  if (no_write && !fflag && !mfflag)
    refuse(EXIT_NO_WRITE_CONFLICT, "You must use -f or -F when using -+E");
  if ((dedup || dedup_interior) && diag_v)
    refuse(EXIT_NO_WRITE_CONFLICT, "\n\tCan not do both -+d and -+w");
}

// The bounds are in bytes and inclusive, so a record of exactly either limit passes.
void check_stage_c() {
  if (reclen > MAXBUFFERSIZE) {
    printf("Error: Maximum record length is %lld bytes\n\n", (long long)MAXBUFFERSIZE);
    exit(EXIT_RECORD_TOO_LONG);
  }
  if (reclen < MINBUFFERSIZE) {
    printf("Error: Minimum record length is %lld bytes\n\n", (long long)MINBUFFERSIZE);
    exit(EXIT_RECORD_TOO_SHORT);
  }
}

// -I: the file system of every test file must take direct I/O at the run's
// record sizes. Asked before any test, so that a run never measures the page
// cache instead; a file system that cannot say is left to the tests' opens.
static void check_direct_io_of(const char *test_file) {
  const direct_io_support support = probe_direct_io(test_file);
  if (support.answer == direct_io_answer::refused) {
    printf("vorpex: the file system of %s does not support direct I/O (-I)\n", test_file);
    exit(EXIT_DIRECT_IO_REFUSED);
  }
  const int64_t alignment = support.alignment_bytes;
  // Zero means there is no alignment to check against, and leaving here also keeps the modulo
  // below from dividing by zero.
  if (alignment == 0) return;
  // Sweep sizes are multiples of the smallest one; given lists are checked whole.
  const int64_t single = aflag ? min_rec_size : reclen;
  // A list counts only from two sizes on, and then takes precedence over the single size, even in
  // auto mode.
  const int count = r_count > 1 ? r_count : 1;
  for (int i = 0; i < count; i++) {
    const int64_t record_bytes = r_count > 1 ? r_range[i] : single;
    // With an alignment of 4096, a record of 8192 passes, while 6144 leaves 2048 and ends the run.
    if (record_bytes % alignment == 0) continue;
    printf(
        "vorpex: direct I/O (-I) on the file system of %s needs records of a multiple of "
        "%lld bytes, not %lld\n",
        test_file, (long long)alignment, (long long)record_bytes);
    exit(EXIT_DIRECT_IO_REFUSED);
  }
}

void check_direct_io() {
  if (!direct_flag) return;
  if (!trflag) return check_direct_io_of(filename);
  char name[MAXNAMESIZE];
  // Slots 0 to maxt - 1 cover the largest stream count, and so every smaller one. Each name is
  // probed, since stream files may lie on different file systems.
  for (int64_t slot = 0; slot < maxt; slot++) {
    form_stream_name(name, slot);
    check_direct_io_of(name);
  }
}
