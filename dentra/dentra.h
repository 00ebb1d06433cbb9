// dentra: times single metadata operations on a tree of X level-1 directories,
// X level-2 directories in each and X entries in each level-2 directory.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/perf_counter.h"

namespace dentra {

// ---- Run settings, written while the command line is read ----

inline constexpr int thedir_bytes = 260;               // room of thedir, terminating NUL included
inline constexpr int max_force_factor = 1290;          // largest X whose X^3 files fit an int
inline constexpr int64_t max_file_bytes = 2147483647;  // largest sz (an int)

extern char thedir[thedir_bytes];  // starting directory, entered once before the first pass
extern int dirlen;                 // length of the text -d stored in thedir; 0 without -d
extern int sz;                     // bytes written into, and read back from, every file
extern char* mbuffer;              // sz bytes (at least one): data of every write and read
extern int x;                      // force factor; 0 after the options means 1
extern int lower, upper;           // inclusive range of force factors
extern int range;                  // -l or -u given: lower..upper replaces x
extern int best, worst;            // also print the best-case row, the worst-case row
extern int excel;                  // leave out the banner line
extern int verbose;                // text blocks per operation in place of header and rows
extern const char* mountname;      // absolute mount point remounted before each operation, or null
extern const char* version;        // version label shown in the version box

// ---- Statistics: one entry per timed operation, in output column order ----

enum stat_index {
  op_mkdir,
  op_chdir,
  op_rmdir,
  op_create,
  op_open,
  op_read,
  op_write,
  op_close,
  op_stat,
  op_access,
  op_chmod,
  op_readdir,
  op_delete,
  op_count
};

struct stats_entry {
  double start_time;   // s, timestamp just before the latest sample's call
  double end_time;     // s, timestamp just after it
  double elapsed;      // s, duration of the latest sample, never negative
  double best_time;    // s, smallest sample of the pass
  double worst_time;   // s, largest sample of the pass
  double elapsed_sum;  // s, sum of the samples of the pass
  int64_t samples;     // samples of the pass
};

extern stats_entry stats[op_count];

struct stat_label {
  const char* name;          // column label and name in the verbose block
  const char* unit;          // "Dirs" or "Files"
  double initial_best_time;  // s, best_time before the first sample
};

extern const stat_label stat_labels[op_count];

// A timed call lies between two raw counter readings, kept as integers in
// registers across the call; they become seconds when the sample is recorded.
inline int64_t counter_now() { return platform::query_performance_counter(); }

// A counter reading in seconds; the frequency is read with every conversion.
inline double counter_seconds(int64_t counter) {
  return double(counter) / double(platform::query_performance_frequency());
}

void reset_stats();               // every field of every entry to zero
void start_entry(stat_index op);  // initial best_time and a worst_time of 0

// The sum, count, best and worst of one sample's duration. The stores of
// best_time and worst_time are unconditional (an equal value changes nothing),
// so that each comparison is one min or max instruction and the path has no
// branch.
[[gnu::always_inline]] inline void add_duration(stats_entry& entry, double elapsed) {
  entry.elapsed = elapsed;
  entry.elapsed_sum += elapsed;
  entry.samples += 1;
  entry.best_time = elapsed < entry.best_time ? elapsed : entry.best_time;
  entry.worst_time = elapsed > entry.worst_time ? elapsed : entry.worst_time;
}
// A zero read from memory: the compiler cannot fold it, so that clamping a
// duration at zero is one max instruction with a memory operand.
extern double zero_seconds;
// elapsed, or 0 for a negative one (a clock that stepped backwards).
[[gnu::always_inline]] inline double at_least_zero(double elapsed) {
  const double zero = zero_seconds;
  return elapsed > zero ? elapsed : zero;
}
// One sample from two timestamps. Inline: it runs after every timed call.
[[gnu::always_inline]] inline void record_sample(stats_entry& entry, double start, double end) {
  entry.start_time = start;
  entry.end_time = end;
  add_duration(entry, at_least_zero(end - start));
}
// The same with carried_s, time of the same sample taken earlier (the inbound
// change of a directory whose exit is timed now).
[[gnu::always_inline]] inline void record_sample(stats_entry& entry, double start, double end,
                                                 double carried_s) {
  entry.start_time = start;
  entry.end_time = end;
  add_duration(entry, at_least_zero(end - start) + carried_s);
}
// One sample from two counter readings.
[[gnu::always_inline]] inline void record_counters(stats_entry& entry, int64_t start, int64_t end) {
  record_sample(entry, counter_seconds(start), counter_seconds(end));
}
double average_rate(const stats_entry& entry);  // operations per second
double average_time(const stats_entry& entry);  // seconds per operation
double best_rate(const stats_entry& entry);
double worst_rate(const stats_entry& entry);

// ---- Command line and driver ----

void usage();   // version box and usage text
void splash();  // version box
// Reads the options into the settings; ends the process for -h, -v and bad values.
void parse_options(int argc, char** argv);
void allocate_mbuffer();  // sz bytes, at least one
int dentra_main(int argc, char** argv);
void run_pass(int X);

// ---- The status line on a terminal's standard error (DENTRA_PROGRESS) ----

void start_progress();  // before anything is written
// Noted between timed calls: the operation a pass begins, each level-1
// directory it enters (the i before it are done), the pass's end.
void note_operation(int X, const char* operation);
void note_level1_entered(int i);
void note_pass_done();

// ---- Tree operations: each runs in, and returns to, the current directory ----

void dir_create(int X);
void dir_traverse(int X);
void dir_delete(int X);
void file_create(int X);
void file_stat(int X);
void file_read(int X);
void file_access(int X);
void file_chmod(int X);
void file_readdir(int X);
void file_delete(int X);

// Pattern byte of file (i, j, k).
inline unsigned char pattern_byte(int i, int j, int k) {
  return (unsigned char)((i ^ j ^ k) & 0xff);
}

// Permission bits of the level-2 and leaf directories; the file-creation mask
// still applies. The level-1 directories are the owner's alone, so whatever
// the mask, no other user can reach into the tree and swap an entry for a link.
inline constexpr mode_t dir_mode = 0777;
inline constexpr mode_t level1_mode = 0700;

// Names of the tree, relative to the directory that holds them; room for any
// int indices. Formatted without stdio, so the interrupt handler can use them.
inline constexpr int name_bytes = 48;
void level1_name(char* name, int i);                  // "dentra_L1_%d"
void level2_name(char* name, int i, int j);           // "dentra_L1_%d_L2_%d"
void leaf_dir_name(char* name, int i, int j, int k);  // "dentra_dir_%d_%d_%d"
void file_name(char* name, int i, int j, int k);      // "dentra_file_%d_%d_%d"
// The leaves of level-2 directory (i, j) share their names up to the last
// number: a walk formats that prefix once per directory and then puts only k
// for each leaf. Each returns where k goes.
char* leaf_dir_prefix(char* name, int i, int j);  // "dentra_dir_%d_%d_"
char* file_prefix(char* name, int i, int j);      // "dentra_file_%d_%d_"
// The decimal digits of a non-negative value at `at`; returns the end.
inline char* put_number(char* at, int value) {
  char digits[12];
  int count = 0;
  unsigned rest = unsigned(value);
  do {
    digits[count++] = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}
// Ends a leaf name: k and the terminating NUL where a prefix function left off.
inline void put_leaf_number(char* at, int k) { *put_number(at, k) = '\0'; }

// Unmounts and mounts mountname again; nothing without -U.
void purge_buffer_cache();
// Runs the unmount program on the mount point until it succeeds, pausing n
// seconds after failed attempt n; gives up after the ninth attempt and its
// pause, or early when an interrupt is waiting. Returns the attempts made;
// failure, when given, is what the last attempt did wrong, empty after a success.
int unmount_with_retries(const char* mount_point, unsigned (*pause_seconds)(unsigned),
                         std::string* failure = nullptr);

// ---- Failures and interrupts ----

// Prints the message as a line on standard output, removes what the run made
// and ends with status 1.
[[noreturn]] void fail(const char* message);
// The same with "MESSAGE: PATH: DETAIL" as the line.
[[noreturn]] void fail_at(const char* message, const char* path, const char* detail);
// The same, then the system's error description with the prefix on standard error.
[[noreturn]] void fail_with_error(const char* message, const char* prefix);
// "<message>: <path of name from the starting directory>: <error text of errno>"
// as a line on standard output, with a prefix also the error text with it on
// standard error, then as fail(). name is an entry of the tree.
[[noreturn]] void fail_on(const char* message, const char* name, const char* prefix = nullptr);
// The same with a detail of our own in place of the error text.
[[noreturn]] void fail_on_with(const char* message, const char* name, const char* detail);
// "Chdir failed" for the change out of the directory name into its parent.
[[noreturn]] void fail_leaving(const char* name);

// Untimed moves through the tree by name; a move that fails ends the run.
// leave() gets the name of the directory it leaves, for the message. Inline:
// the walks move for every entry.
inline constexpr const char* parent_directory = "..";
inline void enter(const char* name) {
  if (chdir(name) != 0) fail_on("Chdir failed", name);
}
inline void leave(const char* name) {
  if (chdir(parent_directory) != 0) fail_leaving(name);
}
// Path of a tree entry as seen from where dentra started ("./dentra_L1_0/...").
void tree_path(char* path, size_t bytes, const char* name);

// What this run has made and not yet removed: the level-1 directories
// first..end-1 of a tree of force factor X, with everything inside them.
void remember_starting_directory();  // after the change into thedir
void tree_started(int X);            // before the first level-1 directory
void level1_made(int i);             // after its mkdir succeeded
void level1_entered(int i);          // after each change into it: ends the run if it is not ours
void level1_removed(int i);          // after its rmdir succeeded
// Interrupts wait while held, so that a directory and the record of it change together.
void hold_interrupts();
void allow_interrupts();
// Runs the mkdir (making) or rmdir of level-1 directory i with interrupts held
// and records its success; returns the call's result with its errno.
template <class Call>
int change_level1(int i, bool making, Call call) {
  hold_interrupts();
  int rc = call();
  int error = errno;
  if (rc == 0 && making) level1_made(i);
  if (rc == 0 && !making) level1_removed(i);
  allow_interrupts();
  errno = error;
  return rc;
}
// Removes every entry of the tree that this run made and has not removed yet;
// safe in a signal handler.
void remove_made_tree();
// SIGINT and SIGTERM remove what the run made, then end the process by that signal.
void install_interrupt_handlers();
// While the file system is unmounted the tree cannot be reached: an interrupt
// then waits until the remount is over.
void remount_started();
void remount_ended();
bool interrupt_waiting();

}  // namespace dentra
