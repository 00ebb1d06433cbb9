/*
 * Checks the worksheet writer at two levels. The first tests create a real file, write cells
 * through its descriptor, close it and compare the bytes read back. The later ones call the
 * encoders in bif directly on fixed arrays, so lengths, byte order and truncation can be probed
 * without a file. kStart and kEof hold what each finished worksheet begins and ends with, and a
 * file test puts its own records between them.
 */
#include "libbif/libbif.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libbif/bif_format.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a directory of its own, so the file at path_ does not exist until the test makes
// it.
class WorksheetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/libbif_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/out.xls";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

// BOF, then the font (10 point Arial) and the cell format that the cells'
// zero attribute bytes refer to.
const bytes kStart = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0x31, 0x00,
                      0x0A, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x05, 'A',  'r',  'i',
                      'a',  'l',  0x43, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// A record starts with a two-byte type and a two-byte body length, low byte first. Here the type
// is 0x0A and the length 0, so nothing follows the header.
const bytes kEof = {0x0A, 0x00, 0x00, 0x00};

TEST_F(WorksheetFile, EmptyWorksheetIsBofCellFormatThenEof) {
  int fd = create_xls(path_.c_str());
  close_xls(fd);
  bytes expected = kStart;
  expected.insert(expected.end(), kEof.begin(), kEof.end());
  EXPECT_EQ(read_file(path_), expected);
}

// The old file is longer than the new one and has mode 0400. Overwriting it in place would leave x
// bytes at the end, and truncating it would keep the old mode, so the size and mode checks catch
// both.
TEST_F(WorksheetFile, CreateReplacesAnOldFileAndHonoursTheUmask) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << std::string(1000, 'x');
  }
  chmod(path_.c_str(), 0400);
  // The umask belongs to the whole process, so it is put back as soon as the file exists.
  mode_t saved = umask(022);
  int fd = create_xls(path_.c_str());
  umask(saved);
  close_xls(fd);
  EXPECT_EQ(read_file(path_).size(), kStart.size() + kEof.size());
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Mode 0666 with the bits of 022 removed is 0644; masking with 0777 drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(WorksheetFile, OneNumberAtRowTwoColumnThree) {
  int fd = create_xls(path_.c_str());
  do_float(fd, 1.0, 2, 3);
  close_xls(fd);
  bytes expected = kStart;
  // Type 3 with a body of 0x0F, that is 15 bytes: row (2), column (2), attributes (3) and the
  // double (8). 1.0 is stored low byte first and so ends in F0 3F.
  bytes number = {0x03, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
  expected.insert(expected.end(), number.begin(), number.end());
  expected.insert(expected.end(), kEof.begin(), kEof.end());
  EXPECT_EQ(read_file(path_), expected);
}

// Ends the file with do_eof and a plain close in place of close_xls. The label takes all of
// LABEL_BYTES although its text has two characters, so the next record starts at a fixed distance.
TEST_F(WorksheetFile, RecordsFollowOneAnotherWithoutPadding) {
  int fd = create_xls(path_.c_str());
  do_label(fd, "ab", 0, 0);
  do_int(fd, 7, 1, 0);
  do_float(fd, -2.5, 1, 1);
  do_eof(fd);
  close(fd);
  bytes file = read_file(path_);
  ASSERT_EQ(file.size(), bif::BOF_BYTES + bif::FONT_BYTES + bif::XF_BYTES + bif::LABEL_BYTES +
                             bif::INTEGER_BYTES + bif::NUMBER_BYTES + bif::EOF_BYTES);
  size_t at = bif::BOF_BYTES + bif::FONT_BYTES + bif::XF_BYTES;
  // The low byte of the type is enough to tell the records apart: 4 for the label, 2 for the
  // integer, 3 for the number.
  EXPECT_EQ(file[at], 0x04);
  at += bif::LABEL_BYTES;
  EXPECT_EQ(file[at], 0x02);
  at += bif::INTEGER_BYTES;
  EXPECT_EQ(file[at], 0x03);
  at += bif::NUMBER_BYTES;
  EXPECT_EQ(bytes(file.begin() + static_cast<long>(at), file.end()), kEof);
}

// The statement runs in a child process, so the exit does not end the test run. EXPECT_EXIT
// matches standard error only, hence the redirection.
TEST(CreateXlsDeathTest, UncreatableFileEndsWith255) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        create_xls("/nonexistent-dir/x.xls");
      },
      ::testing::ExitedWithCode(255), "Error opening file /nonexistent-dir/x.xls\n");
}

TEST(BifEncode, LabelLengthAndTextField) {
  // The length byte follows the text up to 255 characters. Texts of 256 and 300 characters both
  // come out as 254, one less than the longest text kept whole.
  struct Case {
    size_t text_length;
    uint8_t length_byte;
  } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 254}, {300, 254}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text_length);
    std::string text(c.text_length, 'A');
    std::array<uint8_t, bif::LABEL_BYTES> record;
    // A filler that is neither 'A' nor 0 exposes any text byte the encoder fails to write.
    record.fill(0xEE);
    bif::encode_label(record, text.c_str(), 1, 2);
    // The body length 0x0108 is 264 for each text length: 8 bytes of row, column, attributes and
    // length byte, then 256 for the text.
    const bytes head = {0x04, 0x00, 0x08, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes(record.begin(), record.begin() + 11), head);
    EXPECT_EQ(record[bif::LABEL_LENGTH_OFFSET], c.length_byte);
    for (size_t i = 0; i < bif::LABEL_TEXT_FIELD_BYTES; ++i)
      ASSERT_EQ(record[bif::LABEL_TEXT_OFFSET + i], i < c.length_byte ? 'A' : 0)
          << "text byte " << i;
  }
}

// 65536 + 5 is 0x10005 and leaves 5; 70000 is 0x11170 and leaves 0x1170, stored as 70 11; -1
// leaves 0xFFFF.
TEST(BifEncode, RowsAndColumnsKeepTheirLowSixteenBits) {
  struct Case {
    int row, column;
    uint8_t row_lo, row_hi, column_lo, column_hi;
  } cases[] = {
      {0, 0, 0x00, 0x00, 0x00, 0x00},
      {65535, 256, 0xFF, 0xFF, 0x00, 0x01},
      {65536 + 5, 70000, 0x05, 0x00, 0x70, 0x11},
      {-1, 1, 0xFF, 0xFF, 0x01, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    std::array<uint8_t, bif::LABEL_BYTES> label;
    std::array<uint8_t, bif::NUMBER_BYTES> number;
    std::array<uint8_t, bif::INTEGER_BYTES> integer;
    std::array<uint8_t, bif::DOUBLE_BYTES> zero{};
    bif::encode_label(label, "", c.row, c.column);
    bif::encode_number(number, zero, c.row, c.column);
    bif::encode_integer(integer, 0, c.row, c.column);
    const bytes expected = {c.row_lo, c.row_hi, c.column_lo, c.column_hi};
    // Row and column sit right behind the four header bytes in all three record kinds.
    EXPECT_EQ(bytes(label.begin() + 4, label.begin() + 8), expected);
    EXPECT_EQ(bytes(number.begin() + 4, number.begin() + 8), expected);
    EXPECT_EQ(bytes(integer.begin() + 4, integer.begin() + 8), expected);
  }
}

TEST(BifEncode, IntegerKeepsTheLowSixteenBitsOfItsValue) {
  std::array<uint8_t, bif::INTEGER_BYTES> record;
  // 0x12345 loses its top digit and is stored as 45 23. The body length 9 is row, column, three
  // attribute bytes and the two value bytes.
  bif::encode_integer(record, 0x12345, 3, 4);
  const bytes expected = {0x02, 0x00, 0x09, 0x00, 0x03, 0x00, 0x04,
                          0x00, 0x00, 0x00, 0x00, 0x45, 0x23};
  EXPECT_EQ(bytes(record.begin(), record.end()), expected);
}

TEST(BifEncode, ByteOrderProbes) {
  using p64 = std::array<uint8_t, 8>;
  using p32 = std::array<uint8_t, 4>;
  // The little-endian image of 0x12345678. It also accompanies the big-endian and swapped rows,
  // which shows that the 64-bit probe settles those alone; only the fourth pattern needs a
  // matching 32-bit probe, and without it the order is unknown.
  const p32 other32 = {0x78, 0x56, 0x34, 0x12};
  struct Case {
    p64 probe64;
    p32 probe32;
    int order;
  } cases[] = {
      {{8, 7, 6, 5, 4, 3, 2, 1}, other32, bif::ORDER_LITTLE},
      {{1, 2, 3, 4, 5, 6, 7, 8}, other32, bif::ORDER_BIG},
      {{4, 3, 2, 1, 8, 7, 6, 5}, other32, bif::ORDER_SWAPPED_HALVES},
      {{2, 1, 4, 3, 6, 5, 8, 7}, {0x34, 0x12, 0x78, 0x56}, bif::ORDER_PDP},
      {{2, 1, 4, 3, 6, 5, 8, 7}, other32, bif::ORDER_UNKNOWN},
  };
  for (const Case &c : cases) EXPECT_EQ(bif::byte_order_of(c.probe64, c.probe32), c.order);
  EXPECT_EQ(endian(), bif::ORDER_LITTLE);  // every host this builds on
}

TEST(BifEncode, DoubleBytesComeOutLeastSignificantFirst) {
  // 1.0 is 0x3FF0000000000000; each row is its memory image on such a host.
  using d8 = std::array<uint8_t, 8>;
  const d8 little_one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  struct Case {
    int order;
    d8 memory;
  } cases[] = {
      {bif::ORDER_LITTLE, little_one},
      {bif::ORDER_BIG, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {bif::ORDER_SWAPPED_HALVES, {0, 0, 0xF0, 0x3F, 0, 0, 0, 0}},
      {bif::ORDER_PDP, {0xF0, 0x3F, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    d8 out;
    EXPECT_TRUE(bif::order_double_bytes(c.memory, c.order, out));
    EXPECT_EQ(out, little_one);
  }
  d8 out;
  // Filled with a non-zero byte so that the zeros expected below must have been written by the
  // failing call.
  out.fill(0xAA);
  EXPECT_FALSE(bif::order_double_bytes(little_one, bif::ORDER_UNKNOWN, out));
  EXPECT_EQ(out, d8{});
}

}  // namespace
