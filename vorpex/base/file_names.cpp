// Test and stream file names, and their removal.
#include "base/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/settings.h"

// Forms stream file names and unlinks a name only when lstat, which does not follow links, finds a
// regular file there.
int check_filename(const char *name) {
  struct stat info;
  if (name == nullptr || name[0] == '\0') return 0;
  if (lstat(name, &info) != 0) return 0;
  return S_ISREG(info.st_mode) ? 1 : 0;
}

void remove_if_file(const char *name) {
  if (check_filename(name)) unlink(name);
}

// With mfflag 0 and the entry "vorpex", slot 3 gives "vorpex.DUMMY.3".
void form_stream_name(char *dest, int64_t slot) {
  if (mfflag)
    snprintf(dest, MAXNAMESIZE, "%s", filearray[slot]);
  else
    snprintf(dest, MAXNAMESIZE, "%s.DUMMY.%lld", filearray[slot], static_cast<long long>(slot));
}
