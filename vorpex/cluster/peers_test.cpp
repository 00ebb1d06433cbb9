/*
 * Checks the sender match and the drop counter through the public functions. The entry table and
 * the counter are shared by the whole process, so each test sets the entries it reads, and the
 * counter test relies on the others leaving the count at zero.
 */
#include "cluster/peers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

// Text that does not parse leaves the zero address.
in_addr address(const char *text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a;
}

TEST(Peers, AnEntryIsHeardOnlyFromItsHost) {
  set_entry_host(0, address("10.1.2.3"));
  set_entry_host(1, address("10.1.2.4"));
  EXPECT_TRUE(sent_by_entry_host(0, address("10.1.2.3")));
  EXPECT_FALSE(sent_by_entry_host(0, address("10.1.2.4")));  // another listed client
  EXPECT_FALSE(sent_by_entry_host(1, address("127.0.0.1")));
  EXPECT_FALSE(sent_by_entry_host(-1, address("10.1.2.3")));  // no entry being started
  EXPECT_FALSE(sent_by_entry_host(1 << 20, address("10.1.2.3")));
}

TEST(Peers, TheMastersOwnHostIsAnyOfItsAddresses) {
  set_entry_host(2, address("127.0.0.1"));  // "localhost" in the client file
  EXPECT_TRUE(sent_by_entry_host(2, address("127.0.1.1")));
  EXPECT_FALSE(sent_by_entry_host(2, address("10.1.2.3")));
  EXPECT_TRUE(same_host(address("127.0.0.1"), address("127.0.0.2")));
  // Holds as long as the machine running the test does not itself own 10.1.2.3.
  EXPECT_FALSE(same_host(address("10.1.2.3"), address("127.0.0.1")));
}

TEST(Peers, DroppedDatagramsAreReportedOnceAsACount) {
  testing::internal::CaptureStdout();
  report_dropped_datagrams();  // none: nothing printed
  for (int i = 0; i < 3; i++) count_dropped_datagram();
  report_dropped_datagrams();
  // The report before it set the count back to zero, so this one adds nothing to the captured
  // text.
  report_dropped_datagrams();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nvorpex: 3 datagrams were dropped: not from the client they name, or unreadable\n");
}

}  // namespace
