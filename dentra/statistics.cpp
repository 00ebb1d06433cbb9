// Per-operation samples and the rates made of them.
#include <cstring>

#include "dentra.h"

namespace dentra {

namespace {
// The directory operations start from a smaller best_time than the file operations.
constexpr double dir_initial_best_s = 99999.9;
constexpr double file_initial_best_s = 999999.9;
}  // namespace

stats_entry stats[op_count];
double zero_seconds = 0.0;

const stat_label stat_labels[op_count] = {
    {"mkdir", "Dirs", dir_initial_best_s},    {"chdir", "Dirs", dir_initial_best_s},
    {"rmdir", "Dirs", dir_initial_best_s},    {"create", "Files", file_initial_best_s},
    {"open", "Files", dir_initial_best_s},    {"read", "Files", dir_initial_best_s},
    {"write", "Files", file_initial_best_s},  {"close", "Files", file_initial_best_s},
    {"stat", "Files", dir_initial_best_s},    {"access", "Files", file_initial_best_s},
    {"chmod", "Files", file_initial_best_s},  {"readdir", "Files", file_initial_best_s},
    {"delete", "Files", file_initial_best_s},
};

void reset_stats() { memset(stats, 0, sizeof stats); }

void start_entry(stat_index op) {
  stats[op].best_time = stat_labels[op].initial_best_time;
  stats[op].worst_time = 0.0;
}

// A pass without samples gives 0/0 here; the printer shows it as "nan".
double average_rate(const stats_entry& entry) { return double(entry.samples) / entry.elapsed_sum; }
double average_time(const stats_entry& entry) { return entry.elapsed_sum / double(entry.samples); }
double best_rate(const stats_entry& entry) { return 1.0 / entry.best_time; }
double worst_rate(const stats_entry& entry) { return 1.0 / entry.worst_time; }

}  // namespace dentra
