/*
 * Forks a child that becomes the utility, waits for it, and turns its wait status into true or a
 * sentence in the caller's buffer.
 */
#include "platform/run_utility.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool run_utility(const char *program, const char *argument, char *failure, size_t failure_bytes) {
  // The child's output must not repeat what is still buffered here.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    snprintf(failure, failure_bytes, "%s could not be started: %s", program, strerror(errno));
    return false;
  }
  if (child == 0) {
    char *const argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
    execvp(program, argv);
    perror(program);
    // Unlike exit, _exit skips the atexit handlers and stream buffers the child inherited, which
    // belong to the parent.
    _exit(UTILITY_EXEC_FAILED);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // EINTR means a signal cut the wait short, not that the child ended, so the wait is repeated.
    if (errno != EINTR) {
      snprintf(failure, failure_bytes, "%s could not be waited for: %s", program, strerror(errno));
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    snprintf(failure, failure_bytes, "%s exited with status %d", program, WEXITSTATUS(status));
  else
    snprintf(failure, failure_bytes, "%s was ended by signal %d", program, WTERMSIG(status));
  return false;
}
