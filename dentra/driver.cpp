// Start-up, the pass loop over force factors and every line of the results.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dentra.h"
#include "exit_status.h"

namespace dentra {

namespace {

constexpr int rate_width = 7;      // a column of a row
constexpr int verbose_width = 12;  // a number of a verbose block
constexpr int rate_decimals = 2;   // operations per second in a verbose block
constexpr int time_decimals = 9;   // seconds in a verbose block

struct pass_step {
  void (*operation)(int X);
  stat_index entries[3];  // in the order of their verbose blocks
  int entry_count;
};

// The order matters: each operation expects the tree that the ones before it left.
const pass_step pass_steps[] = {
    {dir_create, {op_mkdir}, 1},     {dir_traverse, {op_chdir}, 1},
    {dir_delete, {op_rmdir}, 1},     {file_create, {op_create, op_write, op_close}, 3},
    {file_stat, {op_stat}, 1},       {file_read, {op_open, op_read}, 2},
    {file_access, {op_access}, 1},   {file_chmod, {op_chmod}, 1},
    {file_readdir, {op_readdir}, 1}, {file_delete, {op_delete}, 1},
};

// A pass without samples has rates of 0/0 and 1/0; they are shown as "nan" and
// "inf" (never "-nan"), right-aligned like the numbers of their column.
void print_number(int width, int decimals, double value) {
  if (std::isnan(value))
    printf("%*s", width, "nan");
  else if (std::isinf(value))
    printf("%*s", width, value > 0 ? "inf" : "-inf");
  else
    printf("%*.*f", width, decimals, value);
}

void print_header() {
  printf(" .     ");
  for (const stat_label& label : stat_labels) printf("%7s ", label.name);
  printf("%10s\n", " Total_files");
}

void print_row(char letter, int X, double (*rate)(const stats_entry&)) {
  printf("%c %4d ", letter, X);
  for (const stats_entry& entry : stats) {
    print_number(rate_width, 0, rate(entry));
    printf(" ");
  }
  printf("%10d \n", X * X * X);  // X is bounded so that X^3 fits
  fflush(stdout);
}

void print_verbose_line(const char* kind, const char* name, double rate, double seconds) {
  char label[32];
  snprintf(label, sizeof label, "%s %s(s)/sec", kind, name);
  printf("         %-21s= ", label);
  print_number(verbose_width, rate_decimals, rate);
  printf(" (");
  print_number(verbose_width, time_decimals, seconds);
  printf(" seconds/op)\n");
}

void print_verbose_block(stat_index op) {
  const stats_entry& entry = stats[op];
  const stat_label& label = stat_labels[op];
  char name_colon[16];
  snprintf(name_colon, sizeof name_colon, "%s:", label.name);
  printf("%-9s%s = %9lld Total Time = %12.9f seconds\n", name_colon, label.unit,
         (long long)entry.samples, entry.elapsed_sum);
  print_verbose_line("Avg", label.name, average_rate(entry), average_time(entry));
  print_verbose_line("Best", label.name, best_rate(entry), entry.best_time);
  print_verbose_line("Worst", label.name, worst_rate(entry), entry.worst_time);
  printf("\n");
  fflush(stdout);
}

// A directory that cannot be entered would have the whole run measured in
// another directory than the banner names.
void enter_starting_directory() {
  if (chdir(thedir) == 0) return;
  char message[thedir_bytes + 64];
  snprintf(message, sizeof message, "Can not change to the starting directory %s", thedir);
  fail_with_error(message, "chdir");
}

}  // namespace

void allocate_mbuffer() {
  mbuffer = static_cast<char*>(malloc(sz > 0 ? size_t(sz) : 1));
  if (mbuffer == nullptr) fail_with_error("Memory allocation failed", "malloc");
}

void run_pass(int X) {
  reset_stats();
  x = X;
  for (const pass_step& step : pass_steps) {
    purge_buffer_cache();
    note_operation(X, stat_labels[step.entries[0]].name);
    step.operation(X);
    if (verbose)
      for (int e = 0; e < step.entry_count; ++e) print_verbose_block(step.entries[e]);
  }
  note_pass_done();
  if (verbose) return;
  print_row('A', X, average_rate);
  if (best) print_row('B', X, best_rate);
  if (worst) print_row('W', X, worst_rate);
}

int dentra_main(int argc, char** argv) {
  start_progress();
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  if (argc < 2) {
    usage();
    return EXIT_USAGE;
  }
  parse_options(argc, argv);
  allocate_mbuffer();
  if (!excel)
    printf(
        "\nDentra:  Working in %s, File size is %d,  Output is in Ops/sec. (A=Avg, B=Best, "
        "W=Worst)\n",
        thedir, sz);
  if (!verbose) print_header();
  fflush(stdout);
  enter_starting_directory();
  remember_starting_directory();
  install_interrupt_handlers();
  if (x == 0) x = 1;
  if (!range) lower = upper = x;
  for (int X = lower; X <= upper; ++X) run_pass(X);
  return 0;
}

}  // namespace dentra
