// Ending a run: the messages of a failure, and the removal of what the run
// made, on a failure as on SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dentra.h"
#include "exit_status.h"
#include "platform/status_line.h"

namespace dentra {

namespace {

// Read by the interrupt handler, so each is one plain value.
volatile sig_atomic_t made_x = 0;      // force factor of the tree in the making
volatile sig_atomic_t made_first = 0;  // first level-1 directory not yet removed
volatile sig_atomic_t made_end = 0;    // one past the last level-1 directory made
volatile sig_atomic_t remounting = 0;
volatile sig_atomic_t waiting_signal = 0;
char* starting_directory = nullptr;  // absolute: the handler cannot trust the current directory
// Inode of each level-1 directory, taken as it was made: in a starting
// directory that others may write to, a directory of theirs could take the
// name of one of ours.
ino_t made_inode[max_force_factor];

constexpr int path_bytes = thedir_bytes + 4 * name_bytes;

sigset_t interrupt_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A closed output (dentra ... | head) ends the run as an interrupt does.
  sigaddset(&signals, SIGPIPE);
  return signals;
}

// Kept open from the start and closed first by the removal, so that it has a
// descriptor even when a failure came from running out of them.
int reserved_fd = -1;

// Enters a directory of the tree only if it is one, never through a link, and
// for a level-1 directory (level1 >= 0) only if it is the one this run made.
bool enter_no_follow(const char* name, int level1 = -1) {
  int fd = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool ours = level1 < 0 || (fstat(fd, &status) == 0 && status.st_ino == made_inode[level1]);
  int rc = ours ? fchdir(fd) : -1;
  close(fd);
  return rc == 0;
}

void remove_level2_entries(int i, int j, int X) {
  char name[name_bytes];
  for (int k = 0; k < X; ++k) {
    file_name(name, i, j, k);
    unlink(name);
    leaf_dir_name(name, i, j, k);
    rmdir(name);
  }
}

// False when the way back up is lost: then nothing more is removed.
bool remove_level1_entries(int i, int X) {
  char name[name_bytes];
  for (int j = 0; j < X; ++j) {
    level2_name(name, i, j);
    if (!enter_no_follow(name)) continue;
    remove_level2_entries(i, j, X);
    if (chdir("..") != 0) return false;
    rmdir(name);
  }
  return true;
}

[[noreturn]] void end_by_signal(int signal_number) {
  platform::end_status_line();
  remove_made_tree();
  signal(signal_number, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  raise(signal_number);
  _exit(EXIT_SIGNAL_BASE + signal_number);
}

void on_interrupt(int signal_number) {
  if (remounting) {
    waiting_signal = signal_number;
    return;
  }
  end_by_signal(signal_number);
}

[[noreturn]] void end_after_failure() {
  fflush(stdout);
  hold_interrupts();
  remove_made_tree();
  exit(EXIT_OPERATION_FAILED);
}

[[noreturn]] void fail_at_path(const char* message, const char* path, const char* detail) {
  printf("%s: %s: %s\n", message, path, detail);
  end_after_failure();
}

}  // namespace

void fail_at(const char* message, const char* path, const char* detail) {
  fail_at_path(message, path, detail);
}

void fail(const char* message) {
  printf("%s\n", message);
  end_after_failure();
}

void fail_with_error(const char* message, const char* prefix) {
  printf("%s\n", message);
  fflush(stdout);
  perror(prefix);
  end_after_failure();
}

void tree_path(char* path, size_t bytes, const char* name) {
  int i = 0, j = 0, k = 0, used = 0;
  char level1[name_bytes] = "", level2[name_bytes] = "";
  auto whole = [&](int fields, int wanted) { return fields == wanted && name[used] == '\0'; };
  if (whole(sscanf(name, "dentra_dir_%d_%d_%d%n", &i, &j, &k, &used), 3) ||
      whole(sscanf(name, "dentra_file_%d_%d_%d%n", &i, &j, &k, &used), 3)) {
    level1_name(level1, i);
    level2_name(level2, i, j);
  } else if (whole(sscanf(name, "dentra_L1_%d_L2_%d%n", &i, &j, &used), 2)) {
    level1_name(level1, i);
  }
  size_t dir_length = strlen(thedir);
  const char* separator = dir_length > 0 && thedir[dir_length - 1] == '/' ? "" : "/";
  snprintf(path, bytes, "%s%s%s%s%s%s%s", thedir, separator, level1, *level1 ? "/" : "", level2,
           *level2 ? "/" : "", name);
}

void fail_on(const char* message, const char* name, const char* prefix) {
  const char* error_text = strerror(errno);
  char path[path_bytes];
  tree_path(path, sizeof path, name);
  if (prefix == nullptr) fail_at_path(message, path, error_text);
  printf("%s: %s: %s\n", message, path, error_text);
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", prefix, error_text);
  end_after_failure();
}

void fail_on_with(const char* message, const char* name, const char* detail) {
  char path[path_bytes];
  tree_path(path, sizeof path, name);
  fail_at_path(message, path, detail);
}

void fail_leaving(const char* name) {
  const char* error_text = strerror(errno);
  char path[path_bytes];
  tree_path(path, sizeof path - 3, name);
  strcat(path, "/..");
  fail_at_path("Chdir failed", path, error_text);
}

void remember_starting_directory() {
  free(starting_directory);
  starting_directory = getcwd(nullptr, 0);
  if (starting_directory == nullptr) fail_with_error("getcwd failed", "getcwd");
  if (reserved_fd < 0) reserved_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void tree_started(int X) {
  made_x = X;
  made_first = 0;
  made_end = 0;
}

void level1_made(int i) {
  char name[name_bytes];
  level1_name(name, i);
  struct stat status;
  made_inode[i] = ::stat(name, &status) == 0 ? status.st_ino : 0;
  made_end = i + 1;
}

// The name is formatted only for a message: the walks enter level-1 directories often.
void level1_entered(int i) {
  note_level1_entered(i);
  char name[name_bytes];
  struct stat status;
  if (::stat(".", &status) != 0) {
    level1_name(name, i);
    fail_on("Stat failed", name);
  }
  if (status.st_ino != made_inode[i]) {
    level1_name(name, i);
    fail_on_with("Chdir failed", name, "not the directory this run made");
  }
}

void level1_removed(int i) { made_first = i + 1; }

void hold_interrupts() {
  sigset_t signals = interrupt_signals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void allow_interrupts() {
  sigset_t signals = interrupt_signals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// Only open, fchdir, chdir, unlink, rmdir and close on names formatted by
// hand: safe in a handler. Inside a level-1 directory of this run every entry
// of the tree's names is the run's own, because no other user can reach in;
// nothing else is touched.
void remove_made_tree() {
  int X = made_x, first = made_first, end = made_end;
  if (starting_directory == nullptr || first >= end) return;
  if (reserved_fd >= 0) close(reserved_fd);
  reserved_fd = -1;
  char name[name_bytes];
  for (int i = first; i < end; ++i) {
    if (chdir(starting_directory) != 0) return;
    level1_name(name, i);
    if (!enter_no_follow(name, i)) continue;
    if (!remove_level1_entries(i, X) || chdir(starting_directory) != 0) return;
    rmdir(name);
  }
  made_first = 0;
  made_end = 0;
}

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_mask = interrupt_signals();
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
}

void remount_started() { remounting = 1; }

void remount_ended() {
  remounting = 0;
  if (waiting_signal) end_by_signal(waiting_signal);
}

bool interrupt_waiting() { return waiting_signal != 0; }

}  // namespace dentra
