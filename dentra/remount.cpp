// Unmounting and mounting the file system under test between tree operations,
// so that each operation starts with a cold cache.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dentra.h"
#include "exit_status.h"
#include "platform/run_utility.h"

namespace dentra {

namespace {

// Both are looked up on PATH, like a shell would, but no shell ever sees the mount point.
constexpr const char* unmount_program = "umount";
constexpr const char* mount_program = "mount";
constexpr int unmount_attempts = 9;  // attempt n that fails is followed by n seconds of sleep

}  // namespace

int unmount_with_retries(const char* mount_point, unsigned (*pause_seconds)(unsigned),
                         std::string* failure) {
  char text[256] = "";
  int attempt = 1;
  bool unmounted = false;
  for (;; ++attempt) {
    unmounted = run_utility(unmount_program, mount_point, text, sizeof text);
    if (unmounted || interrupt_waiting()) break;
    pause_seconds(unsigned(attempt));
    if (attempt == unmount_attempts || interrupt_waiting()) break;
  }
  if (failure) *failure = unmounted ? "" : text;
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
  std::string failure;
  unmount_with_retries(mountname, sleep, &failure);
  // An interrupt cut the retries short: it ends the run once the remount is over.
  if (interrupt_waiting()) failure.clear();
  char text[256] = "";
  if (failure.empty() && !run_utility(mount_program, mountname, text, sizeof text)) failure = text;
  // Carrying on from "/" would build the next tree in the wrong file system.
  const bool returned = chdir(remembered) == 0;
  const int error = errno;
  // The next operation would time a warm cache, or no file system at all:
  // the run ends here, once, and removes its tree.
  if (!failure.empty()) fail_at("Remount failed", mountname, failure.c_str());
  if (!returned) {
    std::string message = std::string("Can not return to ") + remembered + " after the remount";
    remount_ended();
    errno = error;
    fail_with_error(message.c_str(), "chdir");
  }
  free(remembered);
  remount_ended();
}

}  // namespace dentra
