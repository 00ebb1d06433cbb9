/*
 * Checks the record orders of the stride, backward and random tests as plain number sequences,
 * with no file involved. stride_order replays the loop of a stride pass: it notes the record at
 * the current position, then asks next_stride_position where to go after that read. Expected
 * sequences are written out by hand, except for the random order, which is tested for its
 * properties.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "single/single.h"

namespace {

// The records a stride pass reads: one read per record of the file.
std::vector<int64_t> stride_order(int64_t records, int64_t stride_records) {
  const int64_t record_bytes = 4096;
  std::vector<int64_t> order;
  int64_t position = 0, wraps = 0;
  for (int64_t i = 0; i < records; i++) {
    order.push_back(position / record_bytes);
    // The position passed in is the one after the read, hence the added record. From record 0 with
    // stride 3, 4096 + 12288 lies below the limit, and one record is taken off again: 12288,
    // record 3.
    position = next_stride_position(position + record_bytes, &wraps, stride_records, record_bytes,
                                    records * record_bytes, records)
                   .position;
  }
  return order;
}

struct stride_case {
  int64_t records, stride;
  std::vector<int64_t> first_reads;
};

TEST(StrideOrder, VisitsStridesAndRestartsOneRecordFurther) {
  // With 10 records and stride 3, a stride from record r is taken only while r + 1 + 3 < 9. From
  // record 5 it is not, so the third wrap restarts at record 3 and records 8 and 9 are not read.
  const stride_case cases[] = {
      {10, 3, {0, 3, 6, 1, 4, 7, 2, 5, 3, 6}},
      {40, 17, {0, 17, 34, 1, 18, 35, 2, 19, 36, 3, 20, 37, 4, 21, 5, 22}},
      {8, 17, {0, 0, 0, 0, 0, 0, 0, 0}},  // stride beyond the file
      {8, 8, {0, 0, 0, 0, 0, 0, 0, 0}},   // stride equal to the record count
      {1, 17, {0}},
  };
  for (const stride_case &c : cases) {
    std::vector<int64_t> order = stride_order(c.records, c.stride);
    ASSERT_EQ(int64_t(order.size()), c.records);
    // A case may list only the start of its order: the one with 40 records gives the first 16
    // reads.
    std::vector<int64_t> head(order.begin(), order.begin() + int64_t(c.first_reads.size()));
    EXPECT_EQ(head, c.first_reads) << c.records << " records, stride " << c.stride;
  }
}

TEST(StrideOrder, WrapIsReportedForTheSeekThatFollowsIt) {
  int64_t wraps = 0;
  stride_step jump = next_stride_position(4096, &wraps, 3, 4096, 10 * 4096, 10);
  EXPECT_FALSE(jump.wrapped);
  EXPECT_EQ(jump.position, 3 * 4096);
  // Record 6 has just been read: 7 + 3 = 10 is not below 9, so the count goes to 1 and the next
  // read is record 1.
  stride_step wrap = next_stride_position(7 * 4096, &wraps, 3, 4096, 10 * 4096, 10);
  EXPECT_TRUE(wrap.wrapped);
  EXPECT_EQ(wrap.position, 1 * 4096);
  EXPECT_EQ(wraps, 1);
}

TEST(BackwardOrder, LastRecordFirst) {
  std::vector<int64_t> order;
  for (int64_t i = 0; i < 4; i++) order.push_back(backward_record(i, 4));
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 1, 0}));
}

TEST(RandomOrder, EveryRecordOnceInARepeatableOrder) {
  const int64_t records = 1000;
  std::vector<uint64_t> order(records);
  build_random_order(order.data(), records);

  std::vector<uint64_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint64_t> identity(records);
  std::iota(identity.begin(), identity.end(), 0);
  // Equality after sorting proves that no record is missing or doubled; the next check proves that
  // the order was shuffled at all.
  EXPECT_EQ(sorted, identity);
  EXPECT_NE(order, identity);

  std::vector<uint64_t> again(records);
  // build_random_order seeds the generator again on each call, so the first call's draws do not
  // shift this one.
  build_random_order(again.data(), records);
  EXPECT_EQ(again, order);
}

}  // namespace
