// One single-stream row: the selected tests for one (file size, record size) pair.
#include <unistd.h>

#include <cstdio>

#include "base/file_names.h"
#include "base/run_progress.h"
#include "base/settings.h"
#include "control/control.h"
#include "report/report.h"
#include "single/single.h"

static constexpr test_function func[NUM_TESTS] = {
    write_perf_test,   read_perf_test,       random_perf_test,
    reverse_perf_test, rewriterec_perf_test, read_stride_perf_test,
    fwrite_perf_test,  fread_perf_test,      mix_perf_test,
};

// Printed in place of an unselected test's columns, and its number of cells.
static const char *const test_output[NUM_TESTS] = {
    "                ", "                  ", "                ", "        ", "        ",
    "        ",         "                  ", "                ", "",
};
static constexpr int test_soutput[NUM_TESTS] = {2, 2, 2, 1, 1, 1, 2, 2, 2};

// The first passes of the write and read tests should take ten seconds together.
static constexpr double GOOD_RUN_SECONDS = 10;

// The advice after a row: a run too short to time well, or a read test that
// read nothing. Each proposes a command that runs what it promises.
struct advice {
  enum class kind { none, longer_run, shorter_records } what = kind::none;
  long long file_kb = 0;
  long long record_kb = 0;
};

// A sweep gives its advice once, after its last row.
static advice sweep_advice;

static advice advice_for_row(const int64_t *slot1, const int64_t *slot2) {
  if (slot1[READ_TEST] != 0 && slot2[READ_TEST] != 0) {
    totaltime = write_pass0_seconds + read_pass0_seconds;
    if (totaltime >= GOOD_RUN_SECONDS) return {};
    // A pass too short to time leaves no time to scale from: propose the
    // largest file the doubling rule could give rather than divide by zero.
    double factor = totaltime > 0 ? GOOD_RUN_SECONDS / totaltime : 1e6;
    auto goodkilos = (unsigned long long)(factor * 2 * double(kilobytes64));
    return {advice::kind::longer_run, (long long)goodkilos, 0};
  }
  // -r takes whole kilobytes: half the record, at least one.
  int64_t goodrecl_kb = reclen / 2 / 1024;
  if (goodrecl_kb < 1) goodrecl_kb = 1;
  return {advice::kind::shorter_records, (long long)kilobytes64, (long long)goodrecl_kb};
}

static void print_advice(const advice &given) {
  switch (given.what) {
    case advice::kind::none:
      return;
    case advice::kind::longer_run:
      printf("\nThe test completed too quickly to give a good result\n");
      printf("You will get a more precise measure of this machine's\n");
      printf("performance by re-running vorpex using the command:\n");
      printf("\n\tvorpex -s %lld ", given.file_kb);
      printf("\t(i.e., file size = %lld kilobytes)\n", given.file_kb);
      return;
    case advice::kind::shorter_records:
      printf("\nI/O error during read.  Try again with the command:\n");
      printf("\n\tvorpex -s %lld -r %lld ", given.file_kb, given.record_kb);
      printf("\t(i.e. record size = %lld bytes)\n", given.record_kb * 1024);
      return;
  }
}

void print_sweep_advice() {
  print_advice(sweep_advice);
  sweep_advice = {};
}

void begin(int64_t kilos, int64_t record_length) {
  int tests = NUM_TESTS;
  if (mmapflag || async_flag) tests = 7;
  if (RWONLYflag) tests = 2;
  int64_t slot1[NUM_TESTS] = {}, slot2[NUM_TESTS] = {};
  write_pass0_seconds = read_pass0_seconds = 0;
  sync();
  sync();
  kilobytes64 = kilos;
  reclen = record_length;
  numrecs64 = kilos * 1024 / reclen;
  const bool telemetry = w_traj_flag || r_traj_flag;
  store_value(kilobytes64);
  store_value(telemetry ? 0 : reclen / 1024);
  if (!silent) {
    printf("%16lld", (long long)kilobytes64);
    printf("%8lld", (long long)(telemetry ? 0 : reclen / 1024));
  }
  for (int test = 0; test < tests; test++) {
    if (!include_tflag || (include_mask & (int64_t(1) << test))) {
      note_pair_test(kilobytes64, reclen, test);
      func[test](kilobytes64, reclen, &slot1[test], &slot2[test]);
    } else {
      if (!silent) {
        printf("%s", test_output[test]);
        fflush(stdout);
      }
      for (int cell = 0; cell < test_soutput[test]; cell++) store_value(0);
    }
  }
  if (!silent) printf("\n");
  note_pair_done();
  // Silent runs print failures only; the advice is none.
  if (!OPS_flag && !include_tflag && !silent) {
    // The sweep's rows ascend: the last row's advice is the one worth giving.
    if (aflag)
      sweep_advice = advice_for_row(slot1, slot2);
    else
      print_advice(advice_for_row(slot1, slot2));
  }
  if (!no_unlink && check_filename(filename)) unlink(filename);
}
