#include "libbif/libbif.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "libbif/bif_format.h"
#include "platform/write_all.h"

namespace {

constexpr mode_t WORKSHEET_MODE = 0666;
static_assert(sizeof(double) == bif::DOUBLE_BYTES, "NUMBER cells carry an 8-byte double");

template <size_t N>
void write_record(int fd, const std::array<uint8_t, N> &record) {
  platform::write_all(fd, record.data(), record.size());
}

}  // namespace

int endian() {
  const uint64_t probe64 = 0x0102030405060708ULL;
  const uint32_t probe32 = 0x12345678U;
  uint8_t bytes64[8];
  uint8_t bytes32[4];
  std::memcpy(bytes64, &probe64, sizeof bytes64);
  std::memcpy(bytes32, &probe32, sizeof bytes32);
  return bif::byte_order_of(bytes64, bytes32);
}

namespace {

[[noreturn]] void cannot_create(const char *name) {
  printf("Error opening file %s\n", name);
  exit(EXIT_WORKSHEET_CREATE_FAILED);
}

// The directory that holds the path (dirname works on a copy).
std::string directory_of(const char *path) {
  std::string copy(path);
  return dirname(copy.data());
}

}  // namespace

// The worksheet is made in its directory after the run: an unnamed file there
// asks the same question now and leaves no name behind. Where unnamed files
// are not supported, a file of that name is opened without truncation, or
// made and removed at once.
void check_xls_creatable(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) cannot_create(name);
  int fd = open(directory_of(name).c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) cannot_create(name);
  fd = open(name, O_WRONLY | O_NONBLOCK);  // a FIFO must not block the start
  if (fd < 0 && errno == ENOENT) {
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) unlink(name);
  }
  if (fd < 0) cannot_create(name);
  close(fd);
}

int create_xls(const char *name) {
  unlink(name);
  // Exclusively: whatever appears at the name after the removal is not written.
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL, WORKSHEET_MODE);
  if (fd < 0) cannot_create(name);
  do_header(fd);
  do_cell_format(fd);
  return fd;
}

void do_header(int fd) {
  std::array<uint8_t, bif::BOF_BYTES> record;
  bif::encode_bof(record);
  write_record(fd, record);
}

void do_cell_format(int fd) {
  std::array<uint8_t, bif::FONT_BYTES> font;
  std::array<uint8_t, bif::XF_BYTES> format;
  bif::encode_font(font);
  bif::encode_xf(format);
  write_record(fd, font);
  write_record(fd, format);
}

void do_label(int fd, const char *text, int row, int column) {
  std::array<uint8_t, bif::LABEL_BYTES> record;
  bif::encode_label(record, text, row, column);
  write_record(fd, record);
}

void do_float(int fd, double value, int row, int column) {
  std::array<uint8_t, bif::DOUBLE_BYTES> memory;
  std::array<uint8_t, bif::DOUBLE_BYTES> value_le;
  std::memcpy(memory.data(), &value, sizeof value);
  if (!bif::order_double_bytes(memory, endian(), value_le))
    printf("Excel output not supported on this architecture.\n");
  std::array<uint8_t, bif::NUMBER_BYTES> record;
  bif::encode_number(record, value_le, row, column);
  platform::write_all(fd, record.data(), bif::CELL_VALUE_OFFSET);
  platform::write_all(fd, record.data() + bif::CELL_VALUE_OFFSET, bif::DOUBLE_BYTES);
}

void do_int(int fd, int value, int row, int column) {
  std::array<uint8_t, bif::INTEGER_BYTES> record;
  bif::encode_integer(record, value, row, column);
  write_record(fd, record);
}

void do_eof(int fd) {
  std::array<uint8_t, bif::EOF_BYTES> record;
  bif::encode_eof(record);
  write_record(fd, record);
}

void close_xls(int fd) {
  do_eof(fd);
  close(fd);
}
