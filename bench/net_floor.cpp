// The floor of the network speed check: one TCP stream with 64 KB buffers on
// both ends, blocking calls of one record each into and out of the start of
// one buffer, and nothing else. It is a steadier yardstick than iperf3, whose
// sender polls a non-blocking socket and settles into different rates from
// one run to the next.
//
//   net_floor recv PORT KB RECORD_BYTES       takes one connection, reads KB
//   net_floor send ADDRESS PORT KB RECORD_BYTES
//
// The receiver prints "received RATE" in MB/s, timed from the accepted
// connection to the last byte, as the speed check's receiver times it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "floor.h"

namespace {

constexpr int WINDOW_BYTES = 65536;
constexpr int CONNECT_ATTEMPTS = 100;  // 50 ms apart
constexpr double bytes_per_mb = 1048576.0;

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: net_floor recv PORT KB RECORD_BYTES\n"
          "       net_floor send ADDRESS PORT KB RECORD_BYTES\n");
  exit(2);
}

long number(const char* text) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) usage();
  return value;
}

sockaddr_in address_of(const char* host, long port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (host != nullptr && inet_pton(AF_INET, host, &at.sin_addr) != 1) usage();
  return at;
}

int receive(long port, long long bytes, long record) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1, window = WINDOW_BYTES;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, so that the window scale agrees with the buffer.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in at = address_of(nullptr, port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0)
    bench::fail("listen", "");
  int sock = accept(listener, nullptr, nullptr);
  if (sock < 0) bench::fail("accept", "");
  std::vector<char> buffer(static_cast<size_t>(record));
  int64_t began = bench::ticks_now();
  long long got = 0;
  while (got < bytes) {
    long long left = bytes - got;
    ssize_t n = recv(sock, buffer.data(), static_cast<size_t>(left < record ? left : record), 0);
    if (n <= 0) bench::fail("recv", "");
    got += n;
  }
  double seconds = bench::ticks_to_seconds(bench::ticks_now() - began);
  printf("received %.1f\n", double(got) / bytes_per_mb / seconds);
  return 0;
}

int send_all(const char* host, long port, long long bytes, long record) {
  int sock = -1;
  sockaddr_in to = address_of(host, port);
  for (int attempt = 0; attempt < CONNECT_ATTEMPTS; attempt++) {
    sock = socket(AF_INET, SOCK_STREAM, 0);
    int window = WINDOW_BYTES;
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
    if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
    close(sock);
    sock = -1;
    usleep(50000);
  }
  if (sock < 0) bench::fail("connect", host);
  std::vector<char> buffer(static_cast<size_t>(record));
  long long sent = 0;
  while (sent < bytes) {
    long long left = bytes - sent;
    ssize_t n = send(sock, buffer.data(), static_cast<size_t>(left < record ? left : record), 0);
    if (n <= 0) bench::fail("send", host);
    sent += n;
  }
  close(sock);
  return 0;
}

}  // namespace

namespace bench {
[[noreturn]] void fail(const char* what, const char* path) {
  fprintf(stderr, "net_floor: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}
}  // namespace bench

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "recv") == 0)
    return receive(number(argv[2]), number(argv[3]) * 1024LL, number(argv[4]));
  if (argc == 6 && strcmp(argv[1], "send") == 0)
    return send_all(argv[2], number(argv[3]), number(argv[4]) * 1024LL, number(argv[5]));
  usage();
}
