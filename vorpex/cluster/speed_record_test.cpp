/*
 * Pins the exact bytes of an encoded result, the round trip at the largest values and the
 * malformed records the decoder must refuse, then checks the transfer count and rate helpers of
 * the speed check.
 */
#include "cluster/speed_record.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "cluster/speed_check.h"

TEST(SpeedRecord, TextThenZeroBytes) {
  char out[SPEED_RESULT_BYTES];
  // Filled with junk first, so the zero bytes found below must come from the encoder.
  memset(out, 'x', sizeof out);
  encode_speed_result({1024, 123.5f}, out);
  EXPECT_STREQ(out, "1024 123.500000");
  for (size_t i = strlen(out); i < sizeof out; i++) ASSERT_EQ(out[i], '\0') << i;
  speed_result back{};
  ASSERT_TRUE(decode_speed_result(out, sizeof out, &back));
  EXPECT_EQ(back.kilobytes, 1024);
  EXPECT_EQ(back.rate, 123.5f);
}

TEST(SpeedRecord, LargestValuesFitAndComeBack) {
  char out[SPEED_RESULT_BYTES];
  encode_speed_result({INT_MAX, FLT_MAX}, out);
  // The constant counts the terminating zero and strlen does not, hence strictly less: here 10 + 1
  // + 39 + 7 = 57 characters against 59.
  EXPECT_LT(strlen(out), SPEED_RESULT_LONGEST_TEXT);
  speed_result back{};
  ASSERT_TRUE(decode_speed_result(out, sizeof out, &back));
  EXPECT_EQ(back.kilobytes, INT_MAX);
  EXPECT_EQ(back.rate, FLT_MAX);
}

TEST(SpeedRecord, RefusesWhatIsNotOneWholeRecord) {
  // Each text breaks one rule. 99999999999 is above INT_MAX whether long has 32 or 64 bits, and
  // 1e39 overflows a float to infinity.
  const char *texts[] = {"",       "16",     "16 ",     " 16 1.0", "-1 2.0", "16 -2.0",
                         "16 inf", "16 nan", "16  2.0", "16 2.0x", "x 2.0",  "99999999999 1.0",
                         "16 1e39"};
  for (const char *text : texts) {
    char in[SPEED_RESULT_BYTES] = {};
    memcpy(in, text, strlen(text));
    speed_result back{};
    EXPECT_FALSE(decode_speed_result(in, sizeof in, &back)) << '"' << text << '"';
  }
  char in[SPEED_RESULT_BYTES] = {};
  encode_speed_result({16, 1.0f}, in);
  speed_result back{};
  EXPECT_FALSE(decode_speed_result(in, sizeof in - 1, &back)) << "a cut record";
  in[sizeof in - 1] = 'x';
  EXPECT_FALSE(decode_speed_result(in, sizeof in, &back)) << "bytes after the text";
  memset(in, '7', sizeof in);
  EXPECT_FALSE(decode_speed_result(in, sizeof in, &back)) << "no terminating zero";
}

TEST(SpeedCheck, TransferCount) {
  // Counts round down: 10 kilobytes hold three records of 3 kilobytes, and 64 kilobytes hold none
  // of a megabyte. The last case stands for more bytes than an int can count.
  struct {
    int msize, kilobytes;
    int64_t count;
  } cases[] = {{65536, 1024, 16}, {1024 * 1024, 64, 0}, {4096, 512, 128},
               {3 * 1024, 10, 3}, {65536, 0, 0},        {1024, INT_MAX, int64_t{INT_MAX}}};
  for (auto c : cases)
    EXPECT_EQ(speed_transfer_count(c.msize, c.kilobytes), c.count) << c.msize << " " << c.kilobytes;
}

TEST(SpeedCheck, RateOverNoTimeIsZero) {
  EXPECT_EQ(kilobytes_per_second(1024, 0), 0);
  EXPECT_EQ(kilobytes_per_second(0, 1e-9), 0);
  EXPECT_DOUBLE_EQ(kilobytes_per_second(1024, 0.5), 2048);
}
