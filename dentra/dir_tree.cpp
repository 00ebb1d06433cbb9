// The directory tree: build it (mkdir), walk it (chdir) and remove it (rmdir).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "dentra.h"

namespace dentra {

namespace {

inline void timed_mkdir(const char* name) {
  double start = time_stamp();
  int rc = mkdir(name, dir_mode);
  double end = time_stamp();
  record_sample(stats[op_mkdir], start, end);
  if (rc != 0) fail("Mkdir failed");
}

inline void timed_rmdir(const char* name) {
  double start = time_stamp();
  [[maybe_unused]] int rc = rmdir(name);
  double end = time_stamp();
  record_sample(stats[op_rmdir], start, end);
}

// Time of entering a directory whose exit is timed later; both make one sample.
inline double timed_enter(const char* name) {
  double start = time_stamp();
  [[maybe_unused]] int rc = chdir(name);
  double end = time_stamp();
  return end > start ? end - start : 0.0;
}

inline void timed_leave(double inbound_s) {
  double start = time_stamp();
  [[maybe_unused]] int rc = chdir(parent_directory);
  double end = time_stamp();
  record_sample(stats[op_chdir], start, end, inbound_s);
}

inline void timed_enter_and_leave(const char* name) {
  double start = time_stamp();
  [[maybe_unused]] int rc_in = chdir(name);
  [[maybe_unused]] int rc_out = chdir(parent_directory);
  double end = time_stamp();
  record_sample(stats[op_chdir], start, end);
}

}  // namespace

void dir_create(int X) {
  start_entry(op_mkdir);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    timed_mkdir(l1);
    enter(l1);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      timed_mkdir(l2);
      enter(l2);
      for (int k = 0; k < X; ++k) {
        leaf_dir_name(leaf, i, j, k);
        timed_mkdir(leaf);
        enter(leaf);
        leave();
      }
      leave();
    }
    leave();
  }
}

// Every sample covers one entry and one exit of a directory.
void dir_traverse(int X) {
  start_entry(op_chdir);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    double l1_inbound_s = timed_enter(l1);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      double l2_inbound_s = timed_enter(l2);
      for (int k = 0; k < X; ++k) {
        leaf_dir_name(leaf, i, j, k);
        timed_enter_and_leave(leaf);
      }
      timed_leave(l2_inbound_s);
    }
    timed_leave(l1_inbound_s);
  }
}

void dir_delete(int X) {
  start_entry(op_rmdir);
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    enter(l1);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      enter(l2);
      for (int k = 0; k < X; ++k) {
        leaf_dir_name(leaf, i, j, k);
        enter(leaf);
        leave();
        timed_rmdir(leaf);
      }
      leave();
      timed_rmdir(l2);
    }
    leave();
    timed_rmdir(l1);
  }
}

}  // namespace dentra
