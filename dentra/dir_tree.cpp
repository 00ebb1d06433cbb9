// The directory tree: build it (mkdir), walk it (chdir) and remove it (rmdir).
#include <sys/stat.h>
#include <unistd.h>

#include "dentra.h"

namespace dentra {

namespace {

// The result of every timed call is looked at only after the second timestamp.
[[gnu::always_inline]] inline int timed_mkdir(const char* name, mode_t mode) {
  const int64_t start = counter_now();
  int rc = mkdir(name, mode);
  const int64_t end = counter_now();
  record_counters(stats[op_mkdir], start, end);
  return rc;
}

[[gnu::always_inline]] inline void timed_mkdir_or_fail(const char* name) {
  if (timed_mkdir(name, dir_mode) != 0) fail_on("Mkdir failed", name);
}

[[gnu::always_inline]] inline int timed_rmdir(const char* name) {
  const int64_t start = counter_now();
  int rc = rmdir(name);
  const int64_t end = counter_now();
  record_counters(stats[op_rmdir], start, end);
  return rc;
}

[[gnu::always_inline]] inline void timed_rmdir_or_fail(const char* name) {
  if (timed_rmdir(name) != 0) fail_on("Rmdir failed", name);
}

// A failed change of directory ends the run at once, before the second
// timestamp: its sample would never be shown, and a failed entry must not be
// followed by a change to the parent, which would leave the tree upwards.

// Time of entering a directory whose exit is timed later; both make one sample.
[[gnu::always_inline]] inline double timed_enter(const char* name) {
  const int64_t start = counter_now();
  if (chdir(name) != 0) [[unlikely]]
    fail_on("Chdir failed", name);
  const int64_t end = counter_now();
  return at_least_zero(counter_seconds(end) - counter_seconds(start));
}

[[gnu::always_inline]] inline void timed_leave(const char* name, double inbound_s) {
  const int64_t start = counter_now();
  if (chdir(parent_directory) != 0) [[unlikely]]
    fail_leaving(name);
  const int64_t end = counter_now();
  record_sample(stats[op_chdir], counter_seconds(start), counter_seconds(end), inbound_s);
}

[[gnu::always_inline]] inline void timed_enter_and_leave(const char* name) {
  const int64_t start = counter_now();
  if (chdir(name) != 0) [[unlikely]]
    fail_on("Chdir failed", name);
  if (chdir(parent_directory) != 0) [[unlikely]]
    fail_leaving(name);
  const int64_t end = counter_now();
  record_counters(stats[op_chdir], start, end);
}

char* put_text(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

char* leaf_prefix(char* name, const char* prefix, int i, int j) {
  char* at = put_number(put_text(name, prefix), i);
  return put_text(put_number(put_text(at, "_"), j), "_");
}

}  // namespace

void level1_name(char* name, int i) { *put_number(put_text(name, "dentra_L1_"), i) = '\0'; }

void level2_name(char* name, int i, int j) {
  char* at = put_number(put_text(name, "dentra_L1_"), i);
  *put_number(put_text(at, "_L2_"), j) = '\0';
}

char* leaf_dir_prefix(char* name, int i, int j) { return leaf_prefix(name, "dentra_dir_", i, j); }

char* file_prefix(char* name, int i, int j) { return leaf_prefix(name, "dentra_file_", i, j); }

void leaf_dir_name(char* name, int i, int j, int k) {
  put_leaf_number(leaf_dir_prefix(name, i, j), k);
}

void file_name(char* name, int i, int j, int k) { put_leaf_number(file_prefix(name, i, j), k); }

void dir_create(int X) {
  start_entry(op_mkdir);
  tree_started(X);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    if (change_level1(i, true, [&] { return timed_mkdir(l1, level1_mode); }) != 0)
      fail_on("Mkdir failed", l1);
    enter(l1);
    level1_entered(i);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      timed_mkdir_or_fail(l2);
      enter(l2);
      char* const k_at = leaf_dir_prefix(leaf, i, j);
      for (int k = 0; k < X; ++k) {
        put_leaf_number(k_at, k);
        timed_mkdir_or_fail(leaf);
        enter(leaf);
        leave(leaf);
      }
      leave(l2);
    }
    leave(l1);
  }
}

// Every sample covers one entry and one exit of a directory.
void dir_traverse(int X) {
  start_entry(op_chdir);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    double l1_inbound_s = timed_enter(l1);
    level1_entered(i);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      double l2_inbound_s = timed_enter(l2);
      char* const k_at = leaf_dir_prefix(leaf, i, j);
      for (int k = 0; k < X; ++k) {
        put_leaf_number(k_at, k);
        timed_enter_and_leave(leaf);
      }
      timed_leave(l2, l2_inbound_s);
    }
    timed_leave(l1, l1_inbound_s);
  }
}

void dir_delete(int X) {
  start_entry(op_rmdir);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    enter(l1);
    level1_entered(i);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      enter(l2);
      char* const k_at = leaf_dir_prefix(leaf, i, j);
      for (int k = 0; k < X; ++k) {
        put_leaf_number(k_at, k);
        enter(leaf);
        leave(leaf);
        timed_rmdir_or_fail(leaf);
      }
      leave(l2);
      timed_rmdir_or_fail(l2);
    }
    leave(l1);
    if (change_level1(i, false, [&] { return timed_rmdir(l1); }) != 0) fail_on("Rmdir failed", l1);
  }
}

}  // namespace dentra
