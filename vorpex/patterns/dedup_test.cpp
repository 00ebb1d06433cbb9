/*
 * Rebuilds the expected dedup data apart from the generator: a key drawn from a seed, XORed with
 * the source word at the same offset. Globals such as numrecs64, chid and dedup_mseed enter the
 * seeds, and the percentages passed to gen_new_buf decide which key covers which bytes. Where a
 * common region exists, the call also writes it into the source buffer, so the source contents
 * depend on earlier calls. Later tests reach the same data through fill_buffer and the check of a
 * record's first word, and the last one runs several streams at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "patterns/pattern_test_fixture.h"
#include "patterns/patterns.h"

namespace {

constexpr int RECORD = 4096;
constexpr int64_t RECORDS = 16;
constexpr char UNTOUCHED = 0x5c;

TEST_F(DedupTest, SourceHoldsTheSeededSequence) {
  // The source is one rand() value per four bytes after this seed, so any other rand() call in
  // between would shift the whole sequence.
  srand(40997730);
  for (int64_t offset = 0; offset < 4096; offset += 4)
    ASSERT_EQ(word32_at(dedup_ibuf, offset), uint32_t(rand())) << "offset " << offset;
}

TEST_F(DedupTest, RejectedCallsTouchNothing) {
  std::vector<char> out(RECORD, UNTOUCHED);
  // The source is compared too because gen_new_buf writes to it: with the interior at 100 percent,
  // an accepted call would store the common word in both buffers.
  const std::vector<char> source_before(source_.begin(), source_.begin() + RECORD);
  struct {
    const char *what;
    char *ibuf, *obuf;
    int size, percent;
  } const cases[] = {
      {"no source", nullptr, out.data(), RECORD, 50},
      {"no output", dedup_ibuf, nullptr, RECORD, 50},
      {"percent below 0", dedup_ibuf, out.data(), RECORD, -1},
      {"percent above 100", dedup_ibuf, out.data(), RECORD, 101},
      {"size 0", dedup_ibuf, out.data(), 0, 50},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(gen_new_buf(c.ibuf, c.obuf, 0, c.size, c.percent, 100, 0, 1), -1) << c.what;
    EXPECT_EQ(out, std::vector<char>(RECORD, UNTOUCHED)) << c.what;
    EXPECT_TRUE(std::equal(source_before.begin(), source_before.end(), source_.begin())) << c.what;
  }
}

TEST_F(DedupTest, HalfDedupableRecordIsRecordKeyThenUniqueKey) {
  numrecs64 = RECORDS;
  chid = 2;
  const std::vector<char> source(source_.begin(), source_.begin() + RECORD);
  std::vector<char> out(RECORD, 0);
  ASSERT_EQ(gen_new_buf(dedup_ibuf, out.data(), 5, RECORD, 50, 0, 0, 1), 0);
  // With a dedup_mseed of 1 the seeds are 16 * 1 + 5 + 1 = 22 for x and 3 * 16 * 1 + 5 + 1 = 54
  // for z. The stream number enters only z, so x repeats between streams for equal record numbers.
  const uint32_t x = draw(RECORDS * 1 + 5 + 1);
  const uint32_t z = draw((2 + 1) * RECORDS * 1 + 5 + 1);
  for (int offset = 0; offset < RECORD; offset += 4) {
    // 50 percent of 4096 is 2048, and an interior of 0 leaves no common region before it.
    const uint32_t key = offset < 2048 ? x : z;
    ASSERT_EQ(word32_at(out.data(), offset), key ^ word32_at(source.data(), offset))
        << "offset " << offset;
  }
  std::vector<char> other(RECORD, 0);
  gen_new_buf(dedup_ibuf, other.data(), 6, RECORD, 50, 0, 0, 1);
  EXPECT_NE(word32_at(other.data(), 0), word32_at(out.data(), 0));
}

TEST_F(DedupTest, FullyCommonRecordsCarryTheSeedWord) {
  numrecs64 = RECORDS;
  dedup_mseed = 2;
  std::vector<char> out(RECORD, 0);
  // The record number enters only the x and z keys, whose regions are empty when the common region
  // fills the record.
  for (int n : {0, 9}) {
    gen_new_buf(dedup_ibuf, out.data(), n, RECORD, 100, 100, 0, 1);
    for (int offset = 0; offset < RECORD; offset += 4) {
      ASSERT_EQ(word32_at(out.data(), offset), 0xdeadbef1u)
          << "record " << n << " offset " << offset;
      // The word is 0xdeadbeef + 2, and it replaces the random source words as well.
      ASSERT_EQ(word32_at(dedup_ibuf, offset), 0xdeadbef1u) << "source offset " << offset;
    }
  }
}

TEST_F(DedupTest, CompressibleTailIsTheSameInEveryRecordOfAStream) {
  numrecs64 = RECORDS;
  chid = 1;
  std::vector<char> first(RECORD, 0), second(RECORD, 0);
  gen_new_buf(dedup_ibuf, first.data(), 0, RECORD, 100, 100, 50, 1);
  gen_new_buf(dedup_ibuf, second.data(), 3, RECORD, 100, 100, 50, 1);
  const uint32_t common = 0xdeadbef0u;
  // The seed is chid + dedup_mseed + 1 = 3, without the record number, which is why records 0 and
  // 3 come out equal. The tail holds y ^ common because the source already carries the common word
  // when the key is applied to it.
  const uint32_t y = draw(1 + 1 + 1);
  for (int offset = 0; offset < RECORD; offset += 4)
    ASSERT_EQ(word32_at(first.data(), offset), offset < 2048 ? common : y ^ common)
        << "offset " << offset;
  EXPECT_EQ(first, second);

  chid = 4;
  std::vector<char> other_stream(RECORD, 0);
  gen_new_buf(dedup_ibuf, other_stream.data(), 0, RECORD, 100, 100, 50, 1);
  EXPECT_NE(word32_at(other_stream.data(), 2048), word32_at(first.data(), 2048));
}

TEST_F(DedupTest, OddSizesStopAtTheRecordEnd) {
  numrecs64 = RECORDS;
  // 10 bytes at 30 percent: the record key covers bytes 0..2, the unique key
  // the words at 3 and 7, the second cut after 3 bytes.
  const uint32_t key = draw(RECORDS + 1);  // stream 0: both keys are equal
  std::vector<char> model(16, UNTOUCHED);
  for (int offset : {0, 3, 7}) {
    const uint32_t word = key ^ word32_at(dedup_ibuf, offset);
    memcpy(model.data() + offset, &word, 4);
  }
  // The word at 7 reaches byte 10, one past the record, so the model takes that byte back. The
  // word at 3 has already replaced the last byte of the word at 0.
  std::fill(model.begin() + 10, model.end(), UNTOUCHED);
  std::vector<char> out(16, UNTOUCHED);
  ASSERT_EQ(gen_new_buf(dedup_ibuf, out.data(), 0, 10, 30, 0, 0, 1), 0);
  EXPECT_EQ(out, model);
}

// With dedup left at 0, fill_buffer takes the plain pattern path whatever the interior percentage
// is.
TEST_F(DedupTest, OnlyTheDedupPercentSelectsThisData) {
  dedup_interior = 100;
  std::vector<char> record(RECORD, 0);
  fill_buffer(record.data(), RECORD, 0xa5a5a5a5u, 1, 0);
  EXPECT_EQ(word64_at(record, 0), 0xa5a5a5a5a5a5a5a5ull);
}

TEST_F(DedupTest, VerificationComparesTheFirstWord) {
  numrecs64 = RECORDS;
  dedup = 50;
  for (int64_t n : {0, 1, 15}) {
    std::vector<char> record(RECORD, 0);
    fill_buffer(record.data(), RECORD, 0, 1, n);
    int result = -1;
    EXPECT_EQ(verify_output(record, n, 0, 1, &result), "") << "record " << n;
    EXPECT_EQ(result, 0) << "record " << n;
  }

  std::vector<char> record(RECORD, 0);
  fill_buffer(record.data(), RECORD, 0, 1, 3);
  const uint32_t expected = word32_at(record.data(), 0);
  record[RECORD - 1] ^= 1;  // beyond the first word: not compared
  int result = -1;
  EXPECT_EQ(verify_output(record, 3, 0, 1, &result), "");
  // Flips the lowest bit of the first word on a little-endian host, hence expected ^ 1 in the
  // message. The reported position is 3 * 4096 = 12288.
  record[0] ^= 1;
  const std::string out = verify_output(record, 3, 0, 1, &result);
  EXPECT_EQ(result, 1);
  char lines[200];
  snprintf(lines, sizeof lines, "\nDedup mis-compare at %d\nFound %x Expecting %x \n", 3 * RECORD,
           expected ^ 1, expected);
  EXPECT_EQ(out, lines);

  // Silent mode drops the position line but still prints the two words and returns 1.
  silent = 1;
  snprintf(lines, sizeof lines, "Found %x Expecting %x \n", expected ^ 1, expected);
  EXPECT_EQ(verify_output(record, 3, 0, 1, &result), lines);
  EXPECT_EQ(result, 1);
}

TEST_F(DedupTest, StreamThreadsDrawTheirOwnKeys) {
  use_thread = 1;
  decide_stream_host();
  numrecs64 = RECORDS;
  constexpr int STREAMS = 4;
  constexpr int ROUNDS = 200;
  std::vector<std::vector<char>> expected(STREAMS, std::vector<char>(RECORD));
  // The reference records are made one at a time before any thread starts, so a draw disturbed by
  // another thread shows up as a difference.
  for (int stream = 0; stream < STREAMS; stream++) {
    chid = stream;
    gen_new_buf(dedup_ibuf, expected[stream].data(), stream, RECORD, 50, 0, 0, 1);
  }
  chid = 0;
  // Each thread counts in its own element, and the counts are read only after the joins.
  std::vector<int> mismatches(STREAMS, 0);
  std::vector<std::thread> threads;
  for (int stream = 0; stream < STREAMS; stream++) {
    threads.emplace_back([&, stream] {
      chid = stream;
      std::vector<char> out(RECORD), scratch(RECORD);
      thread_dedup_temp = scratch.data();
      for (int round = 0; round < ROUNDS; round++) {
        gen_new_buf(dedup_ibuf, out.data(), stream, RECORD, 50, 0, 0, 1);
        if (out != expected[stream]) mismatches[stream]++;
      }
    });
  }
  for (auto &thread : threads) thread.join();
  for (int stream = 0; stream < STREAMS; stream++) EXPECT_EQ(mismatches[stream], 0) << stream;
}

}  // namespace
