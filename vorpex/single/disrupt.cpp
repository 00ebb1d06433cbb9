// Read-ahead disruption: reads near the start of the file between sequential
// records, then puts the position back.
#include <unistd.h>

#include <cstdlib>

#include "base/settings.h"
#include "single/single.h"

namespace {

// One page-aligned read area per thread, grown only by prepare_disrupt or a
// first use, never inside a timed loop that prepared it.
struct read_area {
  char *block = nullptr;
  int64_t bytes = 0;
  ~read_area() { free(block); }
};
thread_local read_area thread_area;

char *area_of(int64_t bytes) {
  if (thread_area.bytes >= bytes) return thread_area.block;
  int64_t rounded = (bytes + page_size - 1) / page_size * page_size;
  free(thread_area.block);
  thread_area.block = static_cast<char *>(aligned_alloc(size_t(page_size), size_t(rounded)));
  thread_area.bytes = thread_area.block != nullptr ? rounded : 0;
  return thread_area.block;
}

}  // namespace

void prepare_disrupt(int64_t bytes) { area_of(bytes < page_size ? page_size : bytes); }

void disrupt(int fd) {
  char *area = area_of(page_size);
  if (area == nullptr) return;
  size_t amount = direct_flag != 0 ? size_t(page_size) : 1;
  off_t position = lseek(fd, 0, SEEK_CUR);
  lseek(fd, 0, SEEK_SET);
  [[maybe_unused]] ssize_t ignored = read(fd, area, amount);
  lseek(fd, off_t(page_size), SEEK_SET);
  ignored = read(fd, area, amount);
  lseek(fd, position, SEEK_SET);
}

void disruptw(platform::file_handle handle) {
  using platform::move_method;
  char *area = area_of(reclen < page_size ? page_size : reclen);
  if (area == nullptr) return;
  uint32_t done;
  int64_t position = platform::set_file_pointer(handle, 0, move_method::file_current);
  platform::set_file_pointer(handle, 0, move_method::file_begin);
  platform::read_file(handle, area, uint32_t(reclen), &done);
  platform::set_file_pointer(handle, page_size, move_method::file_begin);
  platform::read_file(handle, area, uint32_t(reclen), &done);
  platform::set_file_pointer(handle, position, move_method::file_begin);
}
