// The single-stream file workloads, call for call: the same open flags, the
// same untimed fsync before and after each pass, and nothing inside the timed
// interval but the read, write and lseek calls of the records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "floor.h"
#include "patterns/patterns.h"

namespace bench {

namespace {

constexpr mode_t create_mode = 0640;
constexpr int64_t page_bytes = 4096;
// The random passes visit the records in the order vorpex builds from this key.
constexpr uint64_t order_key[] = {0x12345, 0x23456, 0x34567, 0x45678};
constexpr uint64_t order_key_length = 4;

int64_t record_count(const file_row& row) { return row.file_kb * 1024 / row.record_bytes; }

int64_t file_bytes(const file_row& row) { return record_count(row) * row.record_bytes; }

// Each pass is a function of its own, never inlined, so that an instruction
// profile (bench/compare --only cost) can tell the passes apart.

double kb_per_second(int64_t bytes, int64_t ticks) {
  return double(bytes) / bytes_per_kb / ticks_to_seconds(ticks);
}

int open_or_fail(const char* path, int flags) {
  int fd = open(path, flags, create_mode);
  if (fd < 0) fail("open", path);
  return fd;
}

// Results of the flush and close after the clock are not timed and not needed.
void finish_pass(int fd) {
  [[maybe_unused]] int synced = fsync(fd);
  close(fd);
}

void write_record(int fd, const file_row& row) {
  if (write(fd, row.buffer, size_t(row.record_bytes)) != row.record_bytes) fail("write", row.path);
}

void read_record(int fd, const file_row& row) {
  if (read(fd, row.buffer, size_t(row.record_bytes)) != row.record_bytes) fail("read", row.path);
}

void seek_to(int fd, int64_t offset, const file_row& row) {
  if (lseek(fd, off_t(offset), SEEK_SET) < 0) fail("lseek", row.path);
}

// A reading pass flushes first too; its result is not needed.
int open_for_reading(const file_row& row) {
  int fd = open_or_fail(row.path, O_RDONLY);
  [[maybe_unused]] int synced = fsync(fd);
  return fd;
}

// Counter ticks spent on record(i) for every record of the row: the whole
// timed interval of a pass.
template <class Record>
int64_t time_records(const file_row& row, Record record) {
  const int64_t records = record_count(row);
  const int64_t start = ticks_now();
  for (int64_t i = 0; i < records; i++) record(i);
  return ticks_now() - start;
}

// The set-up leaves no file behind; pass 0 creates it afresh.
void remove_old_file(const file_row& row) {
  int fd = open_or_fail(row.path, O_WRONLY | O_CREAT);
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    [[maybe_unused]] int truncated = ftruncate(fd, 0);
  }
  close(fd);
  unlink(row.path);
}

[[gnu::noinline]] double sequential_write_pass(const file_row& row, bool create) {
  if (create) {
    int created = creat(row.path, create_mode);
    if (created < 0) fail("creat", row.path);
    close(created);
  }
  int fd = open_or_fail(row.path, O_RDWR);
  if (fsync(fd) != 0) fail("fsync", row.path);
  const int64_t ticks = time_records(row, [&](int64_t) { write_record(fd, row); });
  finish_pass(fd);
  return kb_per_second(file_bytes(row), ticks);
}

[[gnu::noinline]] double sequential_read_pass(const file_row& row) {
  int fd = open_for_reading(row);
  // One page read ahead of the clock, as vorpex warms its position.
  if (read(fd, row.buffer, page_bytes) != page_bytes) fail("read", row.path);
  seek_to(fd, 0, row);
  const int64_t ticks = time_records(row, [&](int64_t) { read_record(fd, row); });
  finish_pass(fd);
  return kb_per_second(file_bytes(row), ticks);
}

std::vector<int64_t> random_order(int64_t records) {
  std::vector<int64_t> order(static_cast<size_t>(records));
  for (int64_t i = 0; i < records; i++) order[size_t(i)] = i;
  init_by_array64(order_key, order_key_length);
  for (int64_t i = 0; i < records; i++) {
    const uint64_t j = genrand64_int64() % uint64_t(records);
    std::swap(order[size_t(i)], order[size_t(j)]);
  }
  return order;
}

[[gnu::noinline]] double random_pass(const file_row& row, const std::vector<int64_t>& order,
                                     bool writing) {
  int fd = open_or_fail(row.path, O_RDWR | O_CREAT);
  const int64_t ticks = time_records(row, [&](int64_t i) {
    seek_to(fd, order[size_t(i)] * row.record_bytes, row);
    if (writing)
      write_record(fd, row);
    else
      read_record(fd, row);
  });
  finish_pass(fd);
  return kb_per_second(file_bytes(row), ticks);
}

[[gnu::noinline]] double backward_pass(const file_row& row) {
  int fd = open_for_reading(row);
  // The seek to the last record is timed too: it belongs to the pass.
  const int64_t start = ticks_now();
  if (lseek(fd, -off_t(row.record_bytes), SEEK_END) < 0) fail("lseek", row.path);
  const int64_t seek_ticks = ticks_now() - start;
  const int64_t ticks = seek_ticks + time_records(row, [&](int64_t) {
                          read_record(fd, row);
                          // Past record 0 this seek fails; like vorpex's, its result is not looked
                          // at.
                          lseek(fd, -2 * off_t(row.record_bytes), SEEK_CUR);
                        });
  finish_pass(fd);
  return kb_per_second(file_bytes(row), ticks);
}

[[gnu::noinline]] double record_rewrite_pass(const file_row& row) {
  int fd = open_or_fail(row.path, O_RDWR | O_CREAT);
  if (fsync(fd) != 0) fail("fsync", row.path);
  const int64_t ticks = time_records(row, [&](int64_t) {
    write_record(fd, row);
    lseek(fd, 0, SEEK_SET);
  });
  finish_pass(fd);
  return kb_per_second(file_bytes(row), ticks);
}

[[gnu::noinline]] double stride_pass(const file_row& row) {
  int fd = open_for_reading(row);
  const int64_t records = record_count(row);
  const int64_t bytes = file_bytes(row);
  const int64_t step = row.stride_records * row.record_bytes;
  int64_t position = 0;
  int64_t wraps = 0;
  const int64_t ticks = time_records(row, [&](int64_t) {
    read_record(fd, row);
    position += row.record_bytes;
    if (position + step < bytes - row.record_bytes) {
      position += step - row.record_bytes;
    } else {
      wraps++;
      position = row.stride_records < records ? (wraps % records) * row.record_bytes : 0;
    }
    seek_to(fd, position, row);
  });
  finish_pass(fd);
  return kb_per_second(bytes, ticks);
}

// The buffered-stream passes: a stream buffer of exactly one record, the
// untimed fsync before the pass, the flush, fsync and close after it. The
// writer overwrites the row's file in place, as vorpex's does.
[[gnu::noinline]] double stream_write_pass(const file_row& row, char* stream_buffer) {
  FILE* stream = fopen(row.path, "r+");
  if (stream == nullptr) fail("fopen", row.path);
  [[maybe_unused]] int synced = fsync(fileno(stream));
  setvbuf(stream, stream_buffer, _IOFBF, size_t(row.record_bytes));
  const int64_t ticks = time_records(row, [&](int64_t) {
    if (fwrite(row.buffer, size_t(row.record_bytes), 1, stream) != 1) fail("fwrite", row.path);
  });
  fflush(stream);
  synced = fsync(fileno(stream));
  fclose(stream);
  return kb_per_second(file_bytes(row), ticks);
}

[[gnu::noinline]] double stream_read_pass(const file_row& row, char* stream_buffer) {
  FILE* stream = fopen(row.path, "r");
  if (stream == nullptr) fail("fopen", row.path);
  [[maybe_unused]] int synced = fsync(fileno(stream));
  setvbuf(stream, stream_buffer, _IOFBF, size_t(row.record_bytes));
  const int64_t ticks = time_records(row, [&](int64_t) {
    if (fread(row.buffer, size_t(row.record_bytes), 1, stream) != 1) fail("fread", row.path);
  });
  fclose(stream);
  return kb_per_second(file_bytes(row), ticks);
}

}  // namespace

void run_file_row(const file_row& row) {
  sync();
  sync();
  remove_old_file(row);
  print_rate("write", sequential_write_pass(row, true));
  print_rate("rewrite", sequential_write_pass(row, false));
  print_rate("read", sequential_read_pass(row));
  print_rate("reread", sequential_read_pass(row));

  const std::vector<int64_t> order = random_order(record_count(row));
  print_rate("random_read", random_pass(row, order, false));
  print_rate("random_write", random_pass(row, order, true));

  // Two passes like vorpex's; the first is the one reported.
  const double backward = backward_pass(row);
  backward_pass(row);
  print_rate("backward_read", backward);

  print_rate("record_rewrite", record_rewrite_pass(row));
  print_rate("stride_read", stride_pass(row));

  std::vector<char> stream_buffer(size_t(row.record_bytes));
  print_rate("fwrite", stream_write_pass(row, stream_buffer.data()));
  print_rate("frewrite", stream_write_pass(row, stream_buffer.data()));
  print_rate("fread", stream_read_pass(row, stream_buffer.data()));
  print_rate("freread", stream_read_pass(row, stream_buffer.data()));
  unlink(row.path);
}

}  // namespace bench
