/*
 * Checks both wire records slot by slot, their round trips, the values that encoding and decoding
 * refuse, and the ranges a receiver enforces. The expected offsets and widths are written out by
 * hand instead of being taken from the field tables, so a moved slot fails here even while encoder
 * and decoder still agree with each other. The order tests start from one valid sample, and the
 * refusal cases spoil a single field of a fresh copy, which ties the reported field name to that
 * change.
 */
#include "cluster/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The slot at offset/width as the receiver sees it: text up to the zero,
// and the rest of the slot must be zero bytes.
std::string slot_text(const char *record, size_t offset, size_t width) {
  // strnlen stops at the slot's width, so a slot without a zero gives its full width as text and
  // does not run into its neighbour.
  std::string text(record + offset, strnlen(record + offset, width));
  // The marker returned here differs from every expected text, so the comparison fails and prints
  // the reason.
  for (size_t i = text.size(); i < width; i++)
    if (record[offset + i] != '\0') return "<junk after the zero>";
  return text;
}

struct slot_case {
  size_t offset, width;
  const char *text;
};

// All cases of a table fail at the same source line; the offset in the message tells which slot
// was wrong.
template <size_t N>
void expect_slots(const char *record, const slot_case (&cases)[N]) {
  for (const slot_case &e : cases)
    EXPECT_EQ(slot_text(record, e.offset, e.width), e.text) << "offset " << e.offset;
}

// A valid order: client_number 2 is the highest that num_child 3 allows. Settings not named here
// stay zero from the braces.
client_order sample_order() {
  client_order order{};
  snprintf(order.controlling_host_name, sizeof order.controlling_host_name, "master:20001");
  snprintf(order.client_host, sizeof order.client_host, "node2");
  snprintf(order.work_dir, sizeof order.work_dir, "/scratch/w2");
  snprintf(order.file_name, sizeof order.file_name, "f2");
  order.command = R_WHO_AM_I;
  order.client_number = 2;
  order.num_child = 3;
  order.test_number = 6;
  order.reclen = 65536;
  order.numrecs64 = 16;
  order.compute_time = 0.5f;
  order.stride = 17;
  order.sverify = 1;
  order.pattern = -1;
  order.proto_version = PROTOCOL_VERSION;
  order.flag = -3;
  return order;
}

TEST(Wire, ClientOrderSlotsAtTheirOffsets) {
  char out[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  ASSERT_TRUE(encode_client_order(sample_order(), out, &bad));
  // A slot of width 2 has room for one digit and its zero. The compute time of 0.5 shows the six
  // decimals that every real is sent with.
  const slot_case expected[] = {
      {0, 40, "master:20001"}, {40, 100, "node2"}, {140, 100, "/scratch/w2"},
      {240, 100, "f2"},        {340, 100, ""},     {440, 100, ""},
      {766, 2, "0"},           {768, 2, "1"},      {834, 10, "17"},
      {924, 20, "2"},          {944, 20, "4"},     {964, 20, "6"},
      {992, 20, "-1"},         {1012, 20, "23"},   {1052, 20, "3"},
      {1110, 40, "-3"},        {1230, 80, "16"},   {1310, 80, "65536"},
      {1470, 80, "0.500000"},
  };
  expect_slots(out, expected);
}

TEST(Wire, MasterReportSlotsAtTheirOffsets) {
  master_report report{};
  snprintf(report.controlling_host_name, sizeof report.controlling_host_name, "master");
  snprintf(report.client_host, sizeof report.client_host, "node1");
  report.command = R_JOIN;
  report.child_port = 21024;
  report.child_async_port = 21280;
  report.stop_value = 1;
  report.proto_version = PROTOCOL_VERSION;
  report.throughput = 1234.5f;
  report.flag = 1;
  char out[MASTER_REPORT_BYTES];
  // A null bad_field is allowed: the encoder stores a name only when it is given a place for it.
  ASSERT_TRUE(encode_master_report(report, out, nullptr));
  const slot_case expected[] = {
      {0, 100, "master"},       {100, 100, "node1"},   {200, 20, "0"}, {240, 4, "1"},
      {244, 20, "21024"},       {264, 20, "21280"},    {284, 20, "1"}, {324, 20, "23"},
      {344, 80, "1234.500000"}, {424, 80, "0.000000"}, {664, 80, "1"},
  };
  expect_slots(out, expected);
}

TEST(Wire, RoundTripsGiveTheSameBytes) {
  char first[CLIENT_ORDER_BYTES], second[CLIENT_ORDER_BYTES];
  ASSERT_TRUE(encode_client_order(sample_order(), first, nullptr));
  // Left uninitialised on purpose of the contract: the decoder zeroes the whole order before it
  // fills any field.
  client_order decoded;
  ASSERT_TRUE(decode_client_order(first, sizeof first, &decoded, nullptr));
  EXPECT_EQ(decoded.reclen, 65536);
  EXPECT_FLOAT_EQ(decoded.compute_time, 0.5f);
  EXPECT_STREQ(decoded.work_dir, "/scratch/w2");
  ASSERT_TRUE(encode_client_order(decoded, second, nullptr));
  // The encoded bytes are compared, not the structs, whose padding need not match.
  EXPECT_EQ(memcmp(first, second, sizeof first), 0);

  master_report report{};
  report.client_number = 7;
  report.actual = 65536.0f;
  // The lowest int64_t has the longest text, 20 characters, and must parse without counting as out
  // of range.
  report.flag = INT64_MIN;
  char r1[MASTER_REPORT_BYTES], r2[MASTER_REPORT_BYTES];
  ASSERT_TRUE(encode_master_report(report, r1, nullptr));
  master_report back;
  ASSERT_TRUE(decode_master_report(r1, sizeof r1, &back, nullptr));
  EXPECT_EQ(back.flag, INT64_MIN);
  ASSERT_TRUE(encode_master_report(back, r2, nullptr));
  EXPECT_EQ(memcmp(r1, r2, sizeof r1), 0);
}

TEST(Wire, ValuesThatDoNotFitTheirSlotAreRefusedByName) {
  // Each value is just too long for its slot or holds a blank. 40 characters in a slot of 40 leave
  // no room for the zero, 10 needs three bytes in the slot of verify, and 10000000000 has 11
  // digits for the 10 bytes of stride.
  const struct {
    // Lambdas without captures convert to this plain function pointer, so the table needs no
    // std::function.
    void (*change)(client_order &);
    const char *field;
  } cases[] = {
      {[](client_order &o) { memset(o.work_dir, 'w', 100), o.work_dir[100] = 0; }, "work_dir"},
      {[](client_order &o) {
         memset(o.controlling_host_name, 'm', 40), o.controlling_host_name[40] = 0;
       },
       "controlling_host_name"},
      {[](client_order &o) { snprintf(o.file_name, sizeof o.file_name, "a b"); }, "file_name"},
      {[](client_order &o) { o.verify = 10; }, "verify"},
      {[](client_order &o) { o.stride = 10000000000; }, "stride"},
      {[](client_order &o) { o.pct_read = -10000; }, "pct_read"},
  };
  for (const auto &c : cases) {
    client_order order = sample_order();
    c.change(order);
    char out[CLIENT_ORDER_BYTES];
    const char *bad = nullptr;
    EXPECT_FALSE(encode_client_order(order, out, &bad)) << c.field;
    EXPECT_STREQ(bad, c.field);
  }
  // 99 characters and the zero fill the work directory's slot exactly.
  client_order order = sample_order();
  memset(order.work_dir, 'w', 99);
  order.work_dir[99] = 0;
  char out[CLIENT_ORDER_BYTES];
  EXPECT_TRUE(encode_client_order(order, out, nullptr));
}

TEST(Wire, DecodingRefusesBrokenSlots) {
  char good[MASTER_REPORT_BYTES];
  master_report report{};
  report.command = R_STAT_DATA;
  ASSERT_TRUE(encode_master_report(report, good, nullptr));
  // The number cases cover a trailing letter, a value that parses but exceeds int, a float
  // overflow, no digits at all, and 20 nines, which exceed int64_t.
  const struct {
    size_t offset;
    const char *bytes;
    size_t count;
    const char *field;
  } cases[] = {
      {200, "12x", 3, "client_number"},
      {200, "99999999999", 11, "client_number"},
      {240, "1111", 4, "stop_value"},  // no terminating zero
      {344, "1e99", 4, "throughput"},
      {344, "abc", 3, "throughput"},
      {664, "99999999999999999999", 20, "flag"},
      {0, "xxxxxxxxxx", 10, nullptr},  // text with its zero further on is fine
  };
  for (const auto &c : cases) {
    char in[MASTER_REPORT_BYTES];
    memcpy(in, good, sizeof in);
    // The count leaves out the literal's own zero. The zero bytes already in the slot end the
    // text, except in stop_value, where "1111" fills all four bytes.
    memcpy(in + c.offset, c.bytes, c.count);
    master_report decoded;
    const char *bad = nullptr;
    EXPECT_EQ(decode_master_report(in, sizeof in, &decoded, &bad), c.field == nullptr) << c.bytes;
    if (c.field) {
      EXPECT_STREQ(bad, c.field);
    }
  }
  master_report decoded;
  const char *bad = nullptr;
  // One byte short is refused on the record's size alone, although every slot in it is well
  // formed.
  EXPECT_FALSE(decode_master_report(good, sizeof good - 1, &decoded, &bad));
  // A text slot filled to its end has no zero.
  char in[MASTER_REPORT_BYTES];
  memcpy(in, good, sizeof in);
  // Fills the slot of client_host exactly, from offset 100 up to where client_number starts at
  // 200.
  memset(in + 100, 'h', 100);
  EXPECT_FALSE(decode_master_report(in, sizeof in, &decoded, &bad));
  EXPECT_STREQ(bad, "client_host");
}

TEST(Wire, RangesTheReceiverChecks) {
  client_order order = sample_order();
  EXPECT_EQ(order_out_of_range(order), nullptr);
  // The sample has num_child 3 and reclen 65536, so client number 3 is one too high, and INT64_MAX
  // / 1000 records would overflow the byte total.
  const struct {
    void (*change)(client_order &);
    const char *field;
  } cases[] = {
      {[](client_order &o) { o.client_number = 3; }, "client_number"},
      {[](client_order &o) { o.client_number = -1; }, "client_number"},
      {[](client_order &o) { o.num_child = 257; }, "num_child"},
      {[](client_order &o) { o.reclen = 0; }, "reclen"},
      {[](client_order &o) { o.reclen = 32 << 20; }, "reclen"},
      {[](client_order &o) { o.numrecs64 = INT64_MAX / 1000; }, "numrecs64"},
  };
  for (const auto &c : cases) {
    client_order changed = order;
    c.change(changed);
    EXPECT_STREQ(order_out_of_range(changed), c.field);
  }
  master_report report{};
  report.command = R_JOIN;
  report.child_port = 21024;
  report.child_async_port = 21280;
  // With one stream, 0 is the only valid client number.
  EXPECT_EQ(report_out_of_range(report, 1), nullptr);
  report.client_number = 1;
  EXPECT_STREQ(report_out_of_range(report, 1), "client_number");
  // Set back to 0 because the client number is checked before the ports and would hide the bad
  // port.
  report.client_number = 0;
  report.child_async_port = 70000;
  EXPECT_STREQ(report_out_of_range(report, 1), "child_async_port");
}

}  // namespace
