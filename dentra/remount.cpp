// Unmounting and mounting the file system under test between tree operations,
// so that each operation starts with a cold cache.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dentra.h"
#include "exit_status.h"

namespace dentra {

namespace {

// Both are looked up on PATH, like a shell would, but no shell ever sees the mount point.
constexpr const char* unmount_program = "umount";
constexpr const char* mount_program = "mount";
constexpr int unmount_attempts = 9;  // attempt n that fails is followed by n seconds of sleep

// Runs program with the single argument and waits for it; true when it exits with 0.
bool run_program(const char* program, const char* argument) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return false;
  }
  if (child == 0) {
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    execvp(program, argv);
    perror(program);
    _exit(EXIT_EXEC_FAILED);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int unmount_with_retries(const char* mount_point, unsigned (*pause_seconds)(unsigned)) {
  int attempt = 1;
  for (;; ++attempt) {
    if (run_program(unmount_program, mount_point)) break;
    if (interrupt_waiting()) break;
    pause_seconds(unsigned(attempt));
    if (attempt == unmount_attempts || interrupt_waiting()) break;
  }
  return attempt;
}

void purge_buffer_cache() {
  if (mountname == nullptr) return;
  // Held as the path, not as an open directory: an open one would keep the
  // file system busy and would still name the old mount afterwards.
  char* remembered = getcwd(nullptr, 0);
  if (remembered == nullptr) fail_with_error("getcwd failed", "getcwd");
  remount_started();
  if (chdir("/") != 0) fail_with_error("Can not change to /", "chdir");
  unmount_with_retries(mountname, sleep);
  run_program(mount_program, mountname);
  // Carrying on from "/" would build the next tree in the wrong file system.
  if (chdir(remembered) != 0) {
    int error = errno;
    std::string message = std::string("Can not return to ") + remembered + " after the remount";
    remount_ended();
    errno = error;
    fail_with_error(message.c_str(), "chdir");
  }
  free(remembered);
  remount_ended();
}

}  // namespace dentra
