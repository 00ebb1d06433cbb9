/*
 * Fills records with fill_buffer, changes chosen bytes, and compares the result and printed report
 * of verify_buffer with what the level in use must give. The last test takes the readers' path,
 * reader_check followed by check_record, over the same records and expects the same result, text
 * and generator state. The expected words are recomputed at check time, so the pattern and, in
 * diagnostic mode, the record number must match those of the fill. The settings are process-wide,
 * and the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/settings.h"
#include "patterns/pattern_test_fixture.h"
#include "patterns/patterns.h"

namespace {

// All four bytes are equal, so an undamaged word reads the same in either byte order.
constexpr uint32_t A5_PATTERN = 0xa5a5a5a5u;
constexpr int64_t RECORD = 4096;

using VerifyTest = PatternTest;

std::vector<char> filled_record(signed char level, int64_t n) {
  std::vector<char> record(RECORD, 0);
  fill_buffer(record.data(), RECORD, A5_PATTERN, level, n);
  return record;
}

TEST_F(VerifyTest, FullLevelNamesLineWordAndByte) {
  std::vector<char> record = filled_record(0, 2);
  record[13] = 'A';
  int result = -1;
  const std::string out = verify_output(record, 2, A5_PATTERN, 0, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(out,
            "\n\n"
            "Error in file: Position 0 1 5 \n"
            "Error in file: Position 8205 \n"
            "Record # 2 Record size 4 kb \n"
            "Found pattern: Char >>A<< Expecting >>\xa5<<\n"
            "Found pattern: Hex >>41<< Expecting >>ffffffa5<<\n");
}

TEST_F(VerifyTest, FullLevelFindsTheLastWordOfTheLastLine) {
  std::vector<char> record = filled_record(0, 0);
  // With 32-byte lines, 127 * 32 + 3 * 8 + 7 = 4095: a loop that stopped one line or one word
  // early would miss this change.
  record[RECORD - 1] ^= 1;
  int result = -1;
  const std::string out = verify_output(record, 0, A5_PATTERN, 0, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out.find("Error in file: Position 127 3 7 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error in file: Position 4095 \n"), std::string::npos) << out;
}

TEST_F(VerifyTest, DefaultLevelChecksOneWordPerPage) {
  std::vector<char> record(65536, 0);
  fill_buffer(record.data(), 65536, A5_PATTERN, 1, 3);
  int result = -1;
  EXPECT_EQ(verify_output(record, 3, A5_PATTERN, 1, &result), "");
  EXPECT_EQ(result, 0);

  record[100] = 0;  // between the page words: not looked at
  EXPECT_EQ(verify_output(record, 3, A5_PATTERN, 1, &result), "");
  EXPECT_EQ(result, 0);

  // Byte 2 of the page word at 8192. On a little-endian host it is the third pair of digits from
  // the right, hence a5a5a5a5a500a5a5. The reported position is the start of the word, not the
  // changed byte.
  record[8192 + 2] = 0;
  const std::string out = verify_output(record, 3, A5_PATTERN, 1, &result);
  EXPECT_EQ(result, 1);
  const unsigned long address = (unsigned long)(uintptr_t)(record.data() + 8192);
  char expected[512];
  snprintf(expected, sizeof expected,
           "\n\n"
           "Error in file: Found ?a5a5a5a5a500a5a5? Expecting ?a5a5a5a5a5a5a5a5? addr %lx\n"
           "Error in file: Position %lld \n"
           "Record # 3 Record size 64 kb \n"
           "where %8.8lx loop 8192\n",
           address, 3LL * 65536 + 8192, address);
  EXPECT_EQ(out, expected);
}

TEST_F(VerifyTest, NoneLevelNeverReports) {
  // These bytes do not hold the pattern, so a comparison at either of the other levels would
  // report them.
  std::vector<char> garbage(RECORD, 0x11);
  int result = -1;
  EXPECT_EQ(verify_output(garbage, 0, A5_PATTERN, 2, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(VerifyTest, DiagnosticRecordsVerifyOnlyAsTheirOwnNumber) {
  diag_v = 1;
  base_time = 77;
  // The first word of a diagnostic record depends on its number and on base_time, so both are the
  // same for this fill and the check that must succeed.
  std::vector<char> record = filled_record(0, 4);
  int result = -1;
  EXPECT_EQ(verify_output(record, 4, A5_PATTERN, 0, &result), "");
  EXPECT_EQ(result, 0);
  // The same bytes checked as record 5: the expected start word is now another one.
  verify_output(record, 5, A5_PATTERN, 0, &result);
  EXPECT_EQ(result, 1);
  // Another run starts at another second: only a kept file (-w) still verifies.
  base_time = 78;
  verify_output(record, 4, A5_PATTERN, 0, &result);
  EXPECT_EQ(result, 1);

  // With no_unlink set the start word must not follow base_time: the record filled at 77 has to
  // verify at 99.
  no_unlink = 1;
  base_time = 77;
  std::vector<char> kept = filled_record(0, 4);
  base_time = 99;
  EXPECT_EQ(verify_output(kept, 4, A5_PATTERN, 0, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(VerifyTest, WordsCutByTheRecordEndAreComparedInside) {
  // ASan catches any read past these records.
  for (int64_t length : {3, 4100}) {
    std::vector<char> record(length);
    fill_buffer(record.data(), length, A5_PATTERN, 1, 0);
    int result = -1;
    EXPECT_EQ(verify_output(record, 0, A5_PATTERN, 1, &result), "") << "length " << length;
    EXPECT_EQ(result, 0);
    // The last byte lies in a cut word: byte 2 of the word at 0 for length 3, byte 3 of the word
    // at 4096 for length 4100. The bytes past the end are taken from the expected word, so they
    // print as a5 and cannot cause a mismatch.
    record[length - 1] = 0;
    const std::string out = verify_output(record, 0, A5_PATTERN, 1, &result);
    EXPECT_EQ(result, 1) << "length " << length;
    EXPECT_NE(out.find(length == 3 ? "Found ?a5a5a5a5a500a5a5?" : "Found ?a5a5a5a500a5a5a5?"),
              std::string::npos)
        << out;
  }
}

// The readers' inline check must say what verify_buffer says, at every level
// and setting, and leave the standard generator where verify_buffer leaves it.
TEST_F(VerifyTest, ReaderCheckAgreesWithVerifyBuffer) {
  struct setting {
    const char *name;
    signed char level;
    int diag;
    int verify_on;
  };
  const setting settings[] = {{"default", 1, 0, 1},   {"full", 0, 0, 1},
                              {"none", 2, 0, 1},      {"diag", 1, 1, 1},
                              {"diag full", 0, 1, 1}, {"verify off", 1, 0, 0}};
  // Byte changed in a 4100-byte record: none, a page word, between page
  // words, inside the cut word at the record's end.
  const int64_t defects[] = {-1, 4096 + 3, 100, 4099};
  for (const setting &set : settings) {
    for (int64_t defect : defects) {
      // The fixture's SetUp runs once for the whole test, so each combination clears what the one
      // before it set.
      reset();
      sverify = set.level;
      diag_v = set.diag;
      verify = set.verify_on;
      pattern = A5_PATTERN;
      base_time = 5;
      std::vector<char> record(4100);
      fill_buffer(record.data(), int64_t(record.size()), A5_PATTERN, set.level, 7);
      // Flipping a bit changes the byte whatever it held, which an assigned value might not do in
      // a diagnostic record.
      if (defect >= 0) record[size_t(defect)] ^= 0x40;

      int expected_result = 0;
      std::string expected_out;
      // Both paths start from the same seed, so the next rand() shows whether they left the
      // generator in the same state.
      srand(42);
      // With verify off, check_record returns 0 before any comparison, so the expectation stays at
      // 0, no text and the first draw after srand(42).
      if (set.verify_on)
        expected_out = verify_output(record, 7, A5_PATTERN, set.level, &expected_result);
      const int expected_draw = rand();

      const record_check check = reader_check();
      srand(42);
      testing::internal::CaptureStdout();
      const int result =
          check_record(check, record.data(), int64_t(record.size()), 7, int64_t(record.size()));
      fflush(stdout);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(result, expected_result) << set.name << ", defect at " << defect;
      EXPECT_EQ(out, expected_out) << set.name << ", defect at " << defect;
      // In the "diag" case verify_buffer seeds the generator even at level 1. An inline page check
      // would skip that seeding and the draws would differ.
      EXPECT_EQ(rand(), expected_draw) << set.name << ", defect at " << defect;
    }
  }
}

}  // namespace
