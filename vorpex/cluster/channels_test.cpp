#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "cluster/cluster.h"
#include "cluster/wire.h"

namespace {

int udp_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

TEST(Channels, PortSearchTakesTheNextFreePortAndStopsAtTheLast) {
  int first = udp_socket(), second = udp_socket();
  int port = bind_from(first, 40000);
  ASSERT_GE(port, 40000);
  EXPECT_GT(bind_from(second, port), port);
  close(first);
  close(second);

  int top = udp_socket(), above = udp_socket();
  if (bind_from(top, HIGHEST_PORT) == HIGHEST_PORT) {
    EXPECT_EQ(bind_from(above, HIGHEST_PORT), 0);
  }
  close(top);
  close(above);
}

TEST(Channels, AnOrderArrivesWholeFromPiecesAndACutOneIsNotTaken) {
  char secret[SECRET_TEXT_SIZE];
  ASSERT_TRUE(make_secret(secret));
  client_order sent{};
  snprintf(sent.secret, sizeof sent.secret, "%s", secret);
  sent.command = R_BEGIN;
  sent.num_child = 1;
  sent.reclen = 65536;
  char bytes[CLIENT_ORDER_BYTES];
  ASSERT_TRUE(encode_client_order(sent, bytes, nullptr));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Two orders in three pieces: the first ends inside the second piece.
  ASSERT_EQ(write(pair[1], bytes, 1000), 1000);
  ASSERT_EQ(write(pair[1], bytes + 1000, 550), 550);
  ASSERT_EQ(write(pair[1], bytes, CLIENT_ORDER_BYTES), static_cast<ssize_t>(CLIENT_ORDER_BYTES));
  client_order got;
  ASSERT_TRUE(child_receive(pair[0], secret, &got));
  EXPECT_EQ(got.reclen, 65536);
  ASSERT_TRUE(child_receive(pair[0], secret, &got));
  EXPECT_EQ(got.command, R_BEGIN);
  ASSERT_EQ(write(pair[1], bytes, 700), 700);
  close(pair[1]);
  EXPECT_FALSE(child_receive(pair[0], secret, &got));
  close(pair[0]);
}

TEST(Channels, WatchedConnectionThatClosesIsReported) {
  int report = udp_socket();
  ASSERT_GT(bind_from(report, 40100), 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  master_report got;
  in_addr from{};
  int closed = -1;
  EXPECT_EQ(wait_report(report, &pair[0], 1, 10, &got, &from, &closed), wait_result::timeout);
  close(pair[1]);
  EXPECT_EQ(wait_report(report, &pair[0], 1, 1000, &got, &from, &closed), wait_result::closed);
  EXPECT_EQ(closed, 0);
  close(pair[0]);
  close(report);
}

}  // namespace
