#include "cluster/settings_order.h"

#include <gtest/gtest.h>

#include "base/settings.h"

namespace {

// The settings a client must end up with are the master's, through the
// encoded message: the client starts from other values.
TEST(SettingsOrder, AClientTakesTheMastersSettingsThroughTheEncodedMessage) {
  read_sync = 1, advise_op = 3, advise_flag = 1;
  purge = 1, fetchon = 0, delay = 1234;
  client_order sent{};
  fill_settings_order(&sent);
  char wire[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  ASSERT_TRUE(encode_client_order(sent, wire, &bad)) << bad;
  client_order received;
  ASSERT_TRUE(decode_client_order(wire, sizeof wire, &received, &bad)) << bad;

  read_sync = advise_op = advise_flag = 0;
  purge = 0, fetchon = 1, delay = 0;
  apply_settings_order(received);
  EXPECT_EQ(read_sync, 1);
  EXPECT_EQ(advise_op, 3);
  EXPECT_EQ(advise_flag, 1);
  EXPECT_EQ(purge, 1);
  EXPECT_EQ(fetchon, 0);
  EXPECT_EQ(delay, 1234);
  reset_settings();
}

}  // namespace
