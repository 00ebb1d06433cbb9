// Memory-mapped test files: extension to the mapped size, mapping, unmapping.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/settings.h"
#include "single/single.h"

namespace {

int64_t file_length(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// A mapping past the end of a file faults on first touch, so a shorter file
// is first made filebytes long by writing at its end: the last record, or
// only the part of it the file lacks. A file already long enough is left
// alone, so that no record it holds is overwritten.
void extend_file(int fd, int64_t filebytes) {
  int64_t length = file_length(fd);
  if (length >= filebytes) return;
  char *block = static_cast<char *>(calloc(2, size_t(reclen)));
  if (block == nullptr) {
    perror("Memory allocation failed:");
    exit(EXIT_MAP_EXTEND_FAILED);
  }
  uintptr_t inside = reinterpret_cast<uintptr_t>(block + reclen) & ~uintptr_t(reclen - 1);
  int64_t from = filebytes > reclen ? filebytes - reclen : 0;
  if (from < length) from = length;
  lseek(fd, off_t(from), SEEK_SET);
  if (write(fd, reinterpret_cast<char *>(inside), size_t(filebytes - from)) <= 0) {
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
