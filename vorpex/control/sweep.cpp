// The automatic size sweep: file sizes by record sizes, with the crossover
// above which small records are skipped and filler rows keep columns aligned.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/exit_status.h"
#include "base/run_progress.h"
#include "base/settings.h"
#include "base/size_lists.h"
#include "clock/clock.h"
#include "control/control.h"
#include "report/report.h"

static constexpr int64_t CROSSOVER_MIN_REC_SIZE = 65536;  // bytes
static constexpr int FILLER_ZERO_CELLS = 20;

// The lists of the sweep in progress: file sizes in KB, record sizes in bytes.
static size_list file_sizes, record_sizes;

// The sweep's list of the given sizes or of the range. A list that cannot
// grow ends the run as it always has.
static size_list sizes_or_exit(const int64_t *given, int given_count, int64_t min, int64_t max) {
  try {
    return sweep_sizes(given, given_count, min, max, multiplier);
  } catch (const std::bad_alloc &) {
    printf("Malloc failed in add_file_size\n");
    exit(EXIT_NO_SIZE_LIST_MEMORY);
  }
}

// Above the crossover the record sizes of the run's list below
// CROSSOVER_MIN_REC_SIZE are skipped; one zero row stands for each, so every
// value of the report stands under the record size it was measured with.
static void store_filler_rows(int64_t file_kb) {
  for (int64_t rec = next_larger(record_sizes, 0); rec != 0 && rec < CROSSOVER_MIN_REC_SIZE;
       rec = next_larger(record_sizes, rec)) {
    current_x = 0;
    store_value(file_kb);
    store_value(rec / 1024);
    for (int cell = 0; cell < FILLER_ZERO_CELLS; cell++) store_value(0);
    current_y++;
    current_x = 0;
  }
}

void sweep_given_sizes() {
  if (r_count > 1) aflag = 1, rflag = 0, NOCROSSflag = 1;
  if (s_count > 1) aflag = 1, sflag = 0, NOCROSSflag = 1;
}

// Above the crossover a file's first record size is CROSSOVER_MIN_REC_SIZE:
// the sweep starts after this size.
static int64_t below_first_record(int64_t file_kb) {
  if (!rflag && !sflag && !yflag && !qflag && file_kb > xover) return CROSSOVER_MIN_REC_SIZE - 1;
  return 0;
}

// The pairs the sweep will measure, for the status line's estimate.
static int64_t planned_pairs() {
  int64_t pairs = 0;
  for (int64_t file_kb = next_larger(file_sizes, 0); file_kb > 0;
       file_kb = next_larger(file_sizes, file_kb))
    for (int64_t rec = next_larger(record_sizes, below_first_record(file_kb));
         rec != 0 && rec <= file_kb * 1024; rec = next_larger(record_sizes, rec))
      pairs++;
  return pairs;
}

void auto_test() {
  if (gflag) max_file_size = maximum_file_size;
  if (nflag) min_file_size = minimum_file_size;
  if (min_file_size * 1024 < min_rec_size) {
    printf("Error: record length %lld is greater than filesize %lld KB\n \n",
           (long long)min_rec_size, (long long)min_file_size);
    exit(EXIT_SIZE_CONFLICT);
  }
  if (NOCROSSflag) xover = max_file_size;
  file_sizes = sizes_or_exit(s_range, s_count, min_file_size, max_file_size);
  orig_min_rec_size = min_rec_size;
  orig_max_rec_size = max_rec_size;
  record_sizes = sizes_or_exit(r_range, r_count, min_rec_size, max_rec_size);
  if (progress_shown()) note_pairs_planned(planned_pairs(), time_so_far());

  for (int64_t file_kb = next_larger(file_sizes, 0); file_kb > 0;
       file_kb = next_larger(file_sizes, file_kb)) {
    const int64_t below_first_rec = below_first_record(file_kb);
    if (below_first_rec != 0) {
      min_rec_size = CROSSOVER_MIN_REC_SIZE;
      store_filler_rows(file_kb);
    }
    for (int64_t rec = next_larger(record_sizes, below_first_rec);
         rec != 0 && rec <= file_kb * 1024; rec = next_larger(record_sizes, rec)) {
      sweep_row(file_kb, rec);
      current_x = 0;
      current_y++;
    }
  }
}
