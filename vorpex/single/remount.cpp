// Unmount and mount of the test file system between tests (-U), which empties
// the page cache of everything on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/settings.h"
#include "platform/run_utility.h"
#include "single/single.h"

namespace {

// Every failure is followed by a sleep one second longer than the last; the
// failure followed by this sleep is the last attempt.
constexpr unsigned last_pause_seconds = 9;

// The figures of the passes that follow would be of a warm cache: the run
// ends here, once, with its test file removed.
[[noreturn]] void remount_failed(const std::string &failure) {
  printf("\nRemount failed: %s: %s\n", mountname, failure.c_str());
  if (!no_unlink) remove_if_file(filename);
  exit(EXIT_REMOUNT_FAILED);
}

}  // namespace

int run_with_retries(const char *program, const char *mount_point,
                     unsigned (*pause_seconds)(unsigned), std::string *failure) {
  char text[256] = "";
  for (unsigned n = 1;; n++) {
    if (run_utility(program, mount_point, text, sizeof text)) {
      if (failure) failure->clear();
      return int(n);
    }
    pause_seconds(n);
    if (n == last_pause_seconds) {
      if (failure) *failure = text;
      return int(n);
    }
  }
}

void remount_file_system(unsigned (*pause_seconds)(unsigned)) {
  std::string failure;
  run_with_retries("umount", mountname, pause_seconds, &failure);
  if (failure.empty()) run_with_retries("mount", mountname, pause_seconds, &failure);
  if (!failure.empty()) remount_failed(failure);
}

void purge_buffer_cache() { remount_file_system(sleep); }
