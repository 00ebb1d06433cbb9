// The automatic size sweep: file sizes by record sizes, with the crossover
// above which small records are skipped and filler rows keep columns aligned.
#include <cstdio>
#include <cstdlib>

#include "control/control.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "report/report.h"

struct size_entry {
  size_entry *next;
  int64_t size;
};

static size_entry *size_list = nullptr, *size_tail = nullptr;
static size_entry *rec_size_list = nullptr, *rec_size_tail = nullptr;

static constexpr int64_t CROSSOVER_MIN_REC_SIZE = 65536;  // bytes
static constexpr int FILLER_ZERO_CELLS = 20;

static void append(size_entry **head, size_entry **tail, int64_t size) {
  auto *node = static_cast<size_entry *>(malloc(sizeof(size_entry)));
  if (node == nullptr) {
    printf("Malloc failed in add_file_size\n");
    exit(EXIT_NO_SIZE_LIST_MEMORY);
  }
  node->next = nullptr;
  node->size = size;
  if (*tail)
    (*tail)->next = node;
  else
    *head = node;
  *tail = node;
}

// The first entry from the head that is larger than `size`, so a list is
// always visited in increasing order.
static int64_t next_larger(const size_entry *node, int64_t size) {
  for (; node; node = node->next)
    if (node->size > size) return node->size;
  return 0;
}

// min, min * multiplier, ... up to max; stops before the product would overflow.
static void fill_geometric(void (*add)(int64_t), int64_t min, int64_t max) {
  if (min <= 0) return;
  for (int64_t value = min; value <= max; value *= multiplier) {
    add(value);
    if (value > INT64_MAX / multiplier) break;
  }
}

void add_file_size(int64_t size) { append(&size_list, &size_tail, size); }
void add_record_size(int64_t size) { append(&rec_size_list, &rec_size_tail, size); }
int64_t get_next_file_size(int64_t size) { return next_larger(size_list, size); }
int64_t get_next_record_size(int64_t size) { return next_larger(rec_size_list, size); }

void init_file_sizes(int64_t min, int64_t max) {
  if (s_count > 1) {
    for (int i = 0; i < s_count; i++) add_file_size(s_range[i]);
    return;
  }
  fill_geometric(add_file_size, min, max);
}

void init_record_sizes(int64_t min, int64_t max) {
  if (r_count > 1) {
    for (int i = 0; i < r_count; i++) add_record_size(r_range[i]);
    return;
  }
  fill_geometric(add_record_size, min, max);
}

void del_record_sizes() {
  while (rec_size_list) {
    size_entry *next = rec_size_list->next;
    free(rec_size_list);
    rec_size_list = next;
  }
  rec_size_tail = nullptr;
}

// Above the crossover the record sizes of the run's list below
// CROSSOVER_MIN_REC_SIZE are skipped; one zero row stands for each, so every
// value of the report stands under the record size it was measured with.
static void store_filler_rows(int64_t file_kb) {
  for (int64_t rec = get_next_record_size(0); rec != 0 && rec < CROSSOVER_MIN_REC_SIZE;
       rec = get_next_record_size(rec)) {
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

void auto_test() {
  if (gflag) max_file_size = maximum_file_size;
  if (nflag) min_file_size = minimum_file_size;
  if (min_file_size * 1024 < min_rec_size) {
    printf("Error: record length %lld is greater than filesize %lld KB\n \n",
           (long long)min_rec_size, (long long)min_file_size);
    exit(EXIT_SIZE_CONFLICT);
  }
  if (NOCROSSflag) xover = max_file_size;
  init_file_sizes(min_file_size, max_file_size);
  del_record_sizes();
  orig_min_rec_size = min_rec_size;
  orig_max_rec_size = max_rec_size;
  init_record_sizes(min_rec_size, max_rec_size);

  for (int64_t file_kb = get_next_file_size(0); file_kb > 0;
       file_kb = get_next_file_size(file_kb)) {
    int64_t below_first_rec = 0;
    if (!rflag && !sflag && !yflag && !qflag && file_kb > xover) {
      min_rec_size = CROSSOVER_MIN_REC_SIZE;
      store_filler_rows(file_kb);
      below_first_rec = CROSSOVER_MIN_REC_SIZE - 1;
    }
    for (int64_t rec = get_next_record_size(below_first_rec); rec != 0 && rec <= file_kb * 1024;
         rec = get_next_record_size(rec)) {
      sweep_row(file_kb, rec);
      current_x = 0;
      current_y++;
    }
  }
}
