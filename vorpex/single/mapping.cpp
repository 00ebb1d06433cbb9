// Memory-mapped test files: extension to the mapped size, mapping, unmapping.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "single/single.h"

namespace {

int64_t file_length(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// A mapping past the end of a file faults on first touch, so the last record
// of the mapped range is written first: that makes a shorter file filebytes
// long. The record carries what the file already holds there, so that a
// record a longer file holds is written back unchanged.
void extend_file(int fd, int64_t filebytes) {
  char *block = static_cast<char *>(calloc(2, size_t(reclen)));
  if (block == nullptr) {
    perror("Memory allocation failed:");
    exit(EXIT_MAP_EXTEND_FAILED);
  }
  char *inside = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(block + reclen) &
                                          ~uintptr_t(reclen - 1));
  const int64_t from = filebytes > reclen ? filebytes - reclen : 0;
  const size_t record_bytes = size_t(filebytes - from);
  // Past the end of the file (or on a write-only descriptor) the record stays zero.
  if (pread(fd, inside, record_bytes, off_t(from)) < 0) memset(inside, 0, record_bytes);
  lseek(fd, off_t(from), SEEK_SET);
  if (write(fd, inside, record_bytes) <= 0) {
    printf("Unable to write file\n");
    exit(EXIT_MAP_EXTEND_FAILED);
  }
  free(block);
  lseek(fd, 0, SEEK_SET);
}

}  // namespace

// An empty range has nothing to map: the result is nullptr and mmap_end
// accepts it back.
char *initfile(int fd, int64_t filebytes, int extend, int prot) {
  if (filebytes <= 0) return nullptr;
  if (extend != 0) {
    extend_file(fd, filebytes);
  } else if (file_length(fd) < filebytes) {
    // Reading a mapping past the end of the file would fault.
    printf("\nMapping failed, the file is shorter than %lld bytes\n",
           static_cast<long long>(filebytes));
    exit(EXIT_MAP_FAILED);
  }
  int flags = (prot & PROT_WRITE) ? MAP_SHARED : MAP_PRIVATE;
  void *map = mmap(nullptr, size_t(filebytes), prot, flags, fd, 0);
  if (map == MAP_FAILED) {
    printf("\nMapping failed, errno %d Flags = %x\n", errno, flags);
    exit(EXIT_MAP_FAILED);
  }
  return static_cast<char *>(map);
}

void mmap_end(char *address, int64_t size) {
  if (address == nullptr && size <= 0) return;
  if (munmap(address, size_t(size)) != 0)
    printf("munmap buffer %lx, size %lld failed.\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)),
           static_cast<long long>(size));
}
