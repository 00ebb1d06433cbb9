// Opening the files the tests and streams work on. The names the program
// picks itself (the default test file, the stream files, the latency and log
// files) usually lie in a directory that others may write, where anyone can
// plant a link at such a name: those names are opened without following a
// link, and a file made new is made exclusively. A name the user gave is
// used as given.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/settings.h"
#include "single/single.h"

namespace {

constexpr mode_t stream_mode = 0666;  // fopen's, before the umask

int own_name_flags(int flags, bool own_name) { return own_name ? flags | O_NOFOLLOW : flags; }

}  // namespace

bool own_test_file() { return !fflag; }

bool own_stream_files() { return !mfflag; }

int open_file(const char *name, int flags, mode_t mode, bool own_name) {
  return open(name, own_name_flags(flags, own_name), mode);
}

// creat() for the user's name.
int create_new_file(const char *name, mode_t mode, bool own_name) {
  return open_file(name, O_WRONLY | O_CREAT | (own_name ? O_EXCL : O_TRUNC), mode, own_name);
}

FILE *open_file_stream(const char *name, const char *fopen_mode, bool own_name) {
  int flags;
  if (strcmp(fopen_mode, "r") == 0)
    flags = O_RDONLY;
  else if (strcmp(fopen_mode, "r+") == 0)
    flags = O_RDWR;
  else if (strcmp(fopen_mode, "w+") == 0)
    flags = O_RDWR | O_CREAT | (own_name ? O_EXCL : O_TRUNC);
  else
    flags = O_WRONLY | O_CREAT | O_APPEND;  // "a"
  int fd = open_file(name, flags, stream_mode, own_name);
  if (fd < 0) return nullptr;
  FILE *stream = fdopen(fd, fopen_mode);
  if (stream == nullptr) close(fd);
  return stream;
}
