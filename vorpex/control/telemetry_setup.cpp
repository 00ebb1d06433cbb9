// What the compute-delay options and telemetry files change after parsing:
// the banner lines about compute time and the tests a telemetry run selects.
#include <cstdio>

#include "base/settings.h"
#include "control/run_flow.h"
#include "telemetry/telemetry.h"

static constexpr int ITEMS_WITH_COMPUTE_TIME = 3;

// One side's compute-time line; `other_file` tells whether the other side
// has a telemetry file too (then a missing -J says "No compute time").
static void compute_line(bool has_file, int items, const char *side, bool other_file) {
  if (has_file && items == ITEMS_WITH_COMPUTE_TIME)
    printf("\tCompute time from telemetry files for %s.\n", side);
  else if (jflag)
    printf("\tCompute time %f seconds for %s.\n\n", compute_time, side);
  else if (has_file && other_file)
    printf("\tNo compute time for %s.\n", side);
}

void print_compute_time_lines() {
  if (!compute_flag || silent) return;
  if (!r_traj_flag && !w_traj_flag) {
    if (jflag) printf("\tCompute time %f seconds for reads and writes.\n\n", compute_time);
  } else if (r_traj_flag && !w_traj_flag) {
    compute_line(true, r_traj_items, "reads", false);
    compute_line(false, 0, "writes", false);
  } else if (w_traj_flag && !r_traj_flag) {
    compute_line(true, w_traj_items, "writes", false);
    compute_line(false, 0, "reads", false);
  } else {
    compute_line(true, r_traj_items, "reads", true);
    compute_line(true, w_traj_items, "writes", true);
  }
}

void select_telemetry_tests() {
  if (!w_traj_flag && !r_traj_flag) return;
  for (int test = RANDOM_RW_TEST; test <= RANDOM_MIX_TEST; test++)
    if (test != RANDOM_MIX_TEST || !seq_mix) include_test[test] = 0;
  if (r_traj_flag && include_test[READ_TEST] == 0) {
    include_test[WRITE_TEST] = include_test[READ_TEST] = 1;
    include_tflag = 1;
  }
  if (w_traj_flag && include_test[WRITE_TEST] == 0) {
    include_test[WRITE_TEST] = 1;
    include_tflag = 1;
  }
  if (w_traj_flag && w_traj_fsize != 0) kilobytes64 = w_traj_fsize / 1024;
  if (r_traj_flag && r_traj_fsize != 0) kilobytes64 = r_traj_fsize / 1024;
}
