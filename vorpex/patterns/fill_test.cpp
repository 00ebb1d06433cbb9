/*
 * Checks fill_buffer, get_pattern and prepage by the bytes they leave, mostly in buffers preset to
 * a marker so that stray writes show. Global settings choose between plain and diagnostic data,
 * and the expected offsets rest on a page of 4096 bytes and a cache line of 32.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/settings.h"
#include "patterns/pattern_test_fixture.h"
#include "patterns/patterns.h"

namespace {

constexpr uint64_t A5_WORD = 0xa5a5a5a5a5a5a5a5ull;
constexpr uint32_t A5_PATTERN = 0xa5a5a5a5u;
constexpr char UNTOUCHED = 0x5c;

using FillTest = PatternTest;

// Level 1 stores a single 8-byte word at each page start, 16 of them in 65536 bytes, and leaves
// the rest alone.
TEST_F(FillTest, DefaultLevelWritesOneWordPerPage) {
  std::vector<char> record(65536, UNTOUCHED);
  fill_buffer(record.data(), int64_t(record.size()), A5_PATTERN, 1, 0);
  for (int64_t offset = 0; offset < int64_t(record.size()); offset += 8) {
    if (offset % 4096 == 0)
      EXPECT_EQ(word64_at(record, offset), A5_WORD) << "offset " << offset;
    else
      ASSERT_EQ(word64_at(record, offset), 0x5c5c5c5c5c5c5c5cull) << "offset " << offset;
  }
}

// 1000 / 32 gives 31 whole lines, or 992 bytes. The last 8 bytes stay unwritten although one more
// word would fit.
TEST_F(FillTest, FullLevelFillsWholeCacheLinesOnly) {
  std::vector<char> record(1000, UNTOUCHED);
  fill_buffer(record.data(), int64_t(record.size()), A5_PATTERN, 0, 0);
  for (int64_t offset = 0; offset < 992; offset += 8) ASSERT_EQ(word64_at(record, offset), A5_WORD);
  for (int64_t offset = 992; offset < 1000; offset++) EXPECT_EQ(record[offset], UNTOUCHED);
}

TEST_F(FillTest, SignExtendedPatternKeepsItsLowHalf) {
  std::vector<char> record(64, 0);
  // Widens to 0xffffffffa5a5a5a5; the upper half must not reach the record.
  const int64_t sign_extended = int32_t(A5_PATTERN);
  fill_buffer(record.data(), int64_t(record.size()), sign_extended, 0, 0);
  EXPECT_EQ(word64_at(record, 0), A5_WORD);
}

TEST_F(FillTest, WordsCutByTheRecordEndStopAtIt) {
  for (int64_t length : {4, 7, 8, 12, 4100, 4104}) {
    // The 16 spare bytes catch writes past the end. At length 4100 the second page word has room
    // for only 4 of its 8 bytes.
    std::vector<char> area(length + 16, UNTOUCHED);
    fill_buffer(area.data(), length, A5_PATTERN, 1, 0);
    for (int64_t i = 0; i < int64_t(area.size()); i++) {
      const bool in_page_word = i % 4096 < 8 && i < length;
      ASSERT_EQ(area[i], in_page_word ? char(0xa5) : UNTOUCHED)
          << "length " << length << " byte " << i;
    }
  }
}

TEST_F(FillTest, DiagnosticRecordsStepByOneInEveryByte) {
  diag_v = 1;
  base_time = 1234;
  std::vector<char> record(4096, 0), next(4096, 0);
  fill_buffer(record.data(), 4096, A5_PATTERN, 0, 7);
  fill_buffer(next.data(), 4096, A5_PATTERN, 0, 8);

  // Stream 0 adds nothing, so the seed is the start time plus the record number: 1241.
  const uint64_t r = draw(1234 + 7);
  const uint64_t d0 = ((r << 48) | (r << 32) | (r << 16) | r) + 0x0102030405060708ull;
  // The step carries on from one cache line to the next instead of starting over at each line.
  for (int64_t w = 0; w < 512; w++)
    ASSERT_EQ(word64_at(record, w * 8), d0 + uint64_t(w) * 0x0101010101010101ull) << "word " << w;
  EXPECT_NE(word64_at(record, 0), word64_at(next, 0));

  // Level 1 stores the plain word even in diagnostic mode.
  std::vector<char> paged(8192, 0);
  fill_buffer(paged.data(), 8192, A5_PATTERN, 1, 7);
  EXPECT_EQ(word64_at(paged, 0), A5_WORD);
  EXPECT_EQ(word64_at(paged, 4096), A5_WORD);
}

TEST_F(FillTest, DiagnosticSeedUsesStreamUnlessTheFileIsShared) {
  diag_v = 1;
  chid = 3;
  std::vector<char> record(32, 0);
  fill_buffer(record.data(), 32, 0, 0, 5);
  const uint64_t r_stream = draw(3 + 5);
  EXPECT_EQ(
      word64_at(record, 0),
      ((r_stream << 48) | (r_stream << 32) | (r_stream << 16) | r_stream) + 0x0102030405060708ull);
  // A shared file leaves the stream number out of the seed, which drops from 8 to 5, so all
  // streams agree on a record's contents.
  share_file = 1;
  fill_buffer(record.data(), 32, 0, 0, 5);
  const uint64_t r_shared = draw(5);
  EXPECT_EQ(
      word64_at(record, 0),
      ((r_shared << 48) | (r_shared << 32) | (r_shared << 16) | r_shared) + 0x0102030405060708ull);
}

TEST_F(FillTest, PatternByteFromTheVersionTextSeed) {
  const int seeded = int(draw(2326) & 0xff);
  struct {
    int x_flag, z_flag, byte;
  } const cases[] = {{0, 0, seeded}, {0, 1, 0xa5}, {1, 0, 0xbb}, {1, 1, 0xbb}};
  // X_flag wins when both flags are set. The second call must give the same byte because the
  // generator is seeded anew each time.
  for (const auto &c : cases) {
    X_flag = c.x_flag;
    Z_flag = c.z_flag;
    EXPECT_EQ(get_pattern(), c.byte) << "X_flag " << c.x_flag << " Z_flag " << c.z_flag;
    EXPECT_EQ(get_pattern(), c.byte);
  }
}

TEST_F(FillTest, PrepageTouchesTheFirstByteOfEachWholeLine) {
  std::vector<char> area(100, UNTOUCHED);
  const char byte = char(get_pattern());
  prepage(area.data(), int64_t(area.size()));
  // Only bytes 0, 32 and 64 change; byte 96 starts a line that 100 bytes do not complete.
  for (int i = 0; i < 100; i++)
    EXPECT_EQ(area[i], (i % 32 == 0 && i < 96) ? byte : UNTOUCHED) << "byte " << i;
}

}  // namespace
