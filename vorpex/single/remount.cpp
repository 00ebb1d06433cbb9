// Unmount and mount of the test file system between tests (-U), which empties
// the page cache of everything on it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/exit_status.h"
#include "base/settings.h"
#include "single/single.h"

namespace {

// Every failure is followed by a sleep one second longer than the last; the
// failure followed by this sleep is the last attempt.
constexpr unsigned last_pause_seconds = 9;

// The mount point is handed over as one argument, with no shell in between,
// so blanks and shell characters in it are just part of the name.
int run_program(const char *program, const char *argument) {
  char *argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execvp(program, argv);
    _exit(EXIT_EXEC_FAILED);
  }
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_with_retries(const char *program, const char *mount_point,
                     unsigned (*pause_seconds)(unsigned)) {
  for (unsigned n = 1;; n++) {
    if (run_program(program, mount_point) == 0) return int(n);
    pause_seconds(n);
    if (n == last_pause_seconds) return int(n);
  }
}

// A utility that keeps failing is not reported: the test goes on with the
// file system as it is.
void purge_buffer_cache() {
  run_with_retries("umount", mountname, sleep);
  run_with_retries("mount", mountname, sleep);
}
