/*
 * Sends orders with right and wrong secrets through the real encoder and checks which are accepted
 * and whether the client's settings moved. Settings are process-wide, so they are compared as one
 * encoded message before and after, and a test that does change them resets them at its end.
 */
#include "cluster/secret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/settings.h"
#include "cluster/settings_order.h"

namespace {

constexpr int COMMANDS[] = {R_BEGIN, R_WHO_AM_I, R_STOP_FLAG, R_TERMINATE, R_DEATH};

// The settings that travel, as the bytes of a settings message.
std::string settings_now() {
  // The order starts zeroed, so fields that are not settings encode alike in each call and two
  // results differ only if a setting does.
  client_order order{};
  fill_settings_order(&order);
  char wire[CLIENT_ORDER_BYTES];
  EXPECT_TRUE(encode_client_order(order, wire, nullptr));
  return std::string(wire, sizeof wire);
}

// A settings message of other settings than the client's, for command.
std::string hostile_order(int command, const char *secret) {
  client_order order{};
  // Starts from the current settings so that the fields not overwritten below hold ordinary values
  // and the message still encodes.
  fill_settings_order(&order);
  order.command = command;
  order.test_number = 12;
  order.mfflag = 1;
  order.num_child = 1;
  order.reclen = 4096;
  order.numrecs64 = 8;
  order.delay = 777;
  order.pattern = 99;
  snprintf(order.work_dir, sizeof order.work_dir, "/root");
  snprintf(order.file_name, sizeof order.file_name, "/etc/victim");
  snprintf(order.secret, sizeof order.secret, "%s", secret);
  char wire[CLIENT_ORDER_BYTES];
  EXPECT_TRUE(encode_client_order(order, wire, nullptr));
  return std::string(wire, sizeof wire);
}

TEST(Secret, IsFreshHexOfThirtyTwoCharacters) {
  char a[SECRET_TEXT_SIZE], b[SECRET_TEXT_SIZE];
  ASSERT_TRUE(make_secret(a));
  ASSERT_TRUE(make_secret(b));
  EXPECT_EQ(strlen(a), 32u);
  EXPECT_EQ(strspn(a, "0123456789abcdef"), 32u);
  // Two equal draws of 128 random bits are too unlikely to make this fail by chance.
  EXPECT_STRNE(a, b);
}

TEST(Secret, EveryMessageKindWithoutTheSecretIsRefusedAndChangesNoSetting) {
  char secret[SECRET_TEXT_SIZE];
  ASSERT_TRUE(make_secret(secret));
  char near[SECRET_TEXT_SIZE];
  memcpy(near, secret, sizeof near);
  // Changes the last of the 32 digits, so a comparison that stopped early would miss it.
  near[31] = near[31] == '0' ? '1' : '0';
  // All 32 digits agree here; the difference is the extra '0' where the secret has its terminating
  // zero.
  std::string longer = std::string(secret) + "0";
  const std::string before = settings_now();
  for (int command : COMMANDS) {
    // The cast gives the list one element type; without it near would decay to char * beside the
    // const char * of the literals, and the type could not be deduced.
    for (const char *wrong : {"", static_cast<const char *>(near), longer.c_str(), "0"}) {
      SCOPED_TRACE(testing::Message() << "command " << command << " secret '" << wrong << "'");
      std::string wire = hostile_order(command, wrong);
      client_order got{};
      EXPECT_FALSE(authentic_order(wire.data(), wire.size(), secret, &got));
      EXPECT_FALSE(take_settings_order(wire.data(), wire.size(), secret, &got));
      // Compared after each attempt, so a failure is traced to one command and one wrong secret.
      EXPECT_EQ(settings_now(), before);
    }
    // The right secret is heard, whatever the kind of message.
    std::string wire = hostile_order(command, secret);
    client_order got{};
    EXPECT_TRUE(authentic_order(wire.data(), wire.size(), secret, &got));
    EXPECT_EQ(got.command, command);
  }
  // Accepting an order with authentic_order alone must not apply its settings, even for
  // R_WHO_AM_I.
  EXPECT_EQ(settings_now(), before);
}

TEST(Secret, OnlyAnAuthenticSettingsMessageIsTaken) {
  char secret[SECRET_TEXT_SIZE];
  ASSERT_TRUE(make_secret(secret));
  std::string wire = hostile_order(R_BEGIN, secret);  // authentic, but not the settings
  client_order got{};
  const std::string before = settings_now();
  EXPECT_FALSE(take_settings_order(wire.data(), wire.size(), secret, &got));
  EXPECT_EQ(settings_now(), before);
  wire = hostile_order(R_WHO_AM_I, secret);
  EXPECT_TRUE(take_settings_order(wire.data(), wire.size(), secret, &got));
  // The values hostile_order put in the message, now in the client's own globals.
  EXPECT_EQ(delay, 777);
  EXPECT_EQ(pattern, 99);
  // Puts the process-wide settings back so that later tests do not see 777 and 99.
  reset_settings();
}

TEST(Secret, OnlyThirtyTwoHexDigitsOfAJoinAreTakenAsItsSecret) {
  char made[SECRET_TEXT_SIZE], taken[SECRET_TEXT_SIZE];
  ASSERT_TRUE(make_secret(made));
  take_secret(made, taken);
  EXPECT_STREQ(taken, made);
  std::string longer = std::string(made) + "0";
  std::string blank = made;
  // The blank stops the digit span at 3, though the length is still 32.
  blank[3] = ' ';
  for (const char *other : {"master", "", longer.c_str(), blank.c_str()}) {
    take_secret(other, taken);
    EXPECT_STREQ(taken, "") << other;
  }
}

// Secret and slot are equal byte for byte here, so a plain comparison would accept them; the
// refusal comes from the test for an empty secret.
TEST(Secret, AnEmptySecretMatchesNothing) {
  char empty[SECRET_TEXT_SIZE] = {};
  char slot[WIRE_TEXT_SIZE] = {};
  EXPECT_FALSE(secret_matches(empty, slot));
}

}  // namespace
