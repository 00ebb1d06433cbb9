#include "cluster/settings_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "cluster/cluster.h"

namespace {

// The message a master fills before any option has changed a setting.
const client_order start_up_message = [] {
  client_order order{};
  fill_settings_order(&order);
  return order;
}();

// The fields that carry a run setting; the others are the message's own.
const std::set<std::string_view> setting_fields = {
#define SETTING_NAME(type, name, start, when, offset, width, kind) WIRE_IF_##kind(#name, )
    VORPEX_SETTINGS(SETTING_NAME)
#undef SETTING_NAME
};

char *member_of(client_order &order, const wire_field &f) {
  return reinterpret_cast<char *>(&order) + f.member;
}

// The message as the encoder writes it, or "" when it refuses a value.
std::string encoded(const client_order &order) {
  char wire[CLIENT_ORDER_BYTES];
  if (!encode_client_order(order, wire, nullptr)) return "";
  return std::string(wire, sizeof wire);
}

std::string slot_of(const std::string &wire, const wire_field &f) {
  return wire.substr(f.offset, strnlen(wire.data() + f.offset, f.width));
}

// A value in every setting field that fits its slot and its setting, and
// differs from zero, from the start-up message and (where the slot is wide
// enough) from every other field's.
client_order distinct_order() {
  const std::string start_up_wire = encoded(start_up_message);
  client_order order{};
  int n = 0;
  for (const wire_field &f : CLIENT_ORDER_FIELDS) {
    if (!setting_fields.contains(f.name)) continue;
    n++;
    char *member = member_of(order, f);
    const int digits = f.width - 1;
    for (int bump = 0; bump < 10; bump++) {
      const int value = (n + bump) % (digits == 1 ? 9 : 99) + 1;  // 1..99: fits a signed char
      switch (f.kind) {
        case wire_kind::text:
          snprintf(member, WIRE_TEXT_SIZE, "t%d", value);
          break;
        case wire_kind::int32:
          memcpy(member, &value, sizeof value);
          break;
        case wire_kind::int64: {
          // Wide slots carry a value beyond 32 bits, which a narrowed carry would cut.
          const int64_t wide = digits >= 19 ? (int64_t{1} << 40) + value : value;
          memcpy(member, &wide, sizeof wide);
          break;
        }
        case wire_kind::real: {
          const float real = value + 0.5f;
          memcpy(member, &real, sizeof real);
          break;
        }
        case wire_kind::reserved:
          break;
      }
      if (slot_of(encoded(order), f) != slot_of(start_up_wire, f)) break;
    }
  }
  return order;
}

// The settings fields of two messages, compared one by one.
void expect_same_settings(const client_order &got, const client_order &expected,
                          const std::set<std::string_view> &except, const char *when) {
  const std::string got_wire = encoded(got), expected_wire = encoded(expected);
  ASSERT_FALSE(got_wire.empty() || expected_wire.empty()) << when;
  for (const wire_field &f : CLIENT_ORDER_FIELDS) {
    if (!setting_fields.contains(f.name) || except.contains(f.name)) continue;
    EXPECT_EQ(slot_of(got_wire, f), slot_of(expected_wire, f)) << f.name << " " << when;
  }
}

// A master's message through the wire to a client, which takes its settings;
// the client's settings filled back into a message must give every value
// again. Diagnostic mode on a client turns full verification on.
TEST(SettingsOrder, EverySettingFieldGoesToAClientAndBackThenResetsToItsStartUpValue) {
  for (const bool diagnostic : {false, true}) {
    client_order sent = distinct_order();
    if (!diagnostic) sent.diag_v = 0;
    sent.mfflag = 1;  // a master sends only whether any entry names its file
    char wire[CLIENT_ORDER_BYTES];
    const char *bad = nullptr;
    ASSERT_TRUE(encode_client_order(sent, wire, &bad)) << bad;
    client_order received;
    ASSERT_TRUE(decode_client_order(wire, sizeof wire, &received, &bad)) << bad;
    apply_settings_order(received);

    client_order expected = sent;
    if (diagnostic) expected.sverify = 0;
    client_order filled{};
    fill_settings_order(&filled);
    EXPECT_EQ(filled.proto_version, PROTOCOL_VERSION);
    expect_same_settings(filled, expected, {}, diagnostic ? "(diagnostic)" : "");

    // base_time is the master's start-up clock, which a reset leaves.
    reset_settings();
    client_order after_reset{};
    fill_settings_order(&after_reset);
    expect_same_settings(after_reset, start_up_message, {"base_time"}, "after a reset");
    EXPECT_EQ(after_reset.base_time, sent.base_time);
    base_time = 0;
  }
}

// Every entry of a client file that names its file counts; ten of them once
// outgrew the count's one-digit slot and the run was refused.
TEST(SettingsOrder, ManyEntriesThatNameTheirFilesStillFitTheMessage) {
  for (int n = 0; n < 12; n++) {
    char line[64];
    snprintf(line, sizeof line, "node%d /w /bin/vorpex file%d", n, n);
    ASSERT_EQ(parse_client_line(line, n), 1);
  }
  EXPECT_EQ(mfflag, 12);
  client_order sent{};
  fill_settings_order(&sent);
  char wire[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  ASSERT_TRUE(encode_client_order(sent, wire, &bad)) << bad;
  client_order received;
  ASSERT_TRUE(decode_client_order(wire, sizeof wire, &received, &bad)) << bad;
  EXPECT_EQ(received.mfflag, 1);
  reset_settings();
  for (int n = 0; n < 12; n++) child_idents[n] = client_ident{};
}

}  // namespace
