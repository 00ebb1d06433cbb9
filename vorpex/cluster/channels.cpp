// The sockets of the three channels: report datagrams from every client to
// the master, and per client a sync and an async stream from the master.
// Every socket is closed on exec: a remote shell must not hold a channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "cluster/peers.h"
#include "cluster/secret.h"
#include "cluster/wire.h"

namespace {

constexpr int REPORT_RECEIVE_BUFFER = 262144;
// Clients that finish together send their results at once: the report
// socket holds a few datagrams of every client, whatever their number.
constexpr int REPORT_BUFFER_PER_CLIENT = 8192;
constexpr int STREAM_RECEIVE_BUFFER = 65536;
constexpr int LISTEN_BACKLOG = 10;
constexpr int CONNECT_ATTEMPTS = 301;  // one second apart
// A host that stops answering on a stream (cut off, or gone without a word)
// is taken as lost after about this long; a live host's kernel answers the
// probes however busy its program is, so a long phase is never cut short.
constexpr int KEEPALIVE_IDLE_SECONDS = 5;
constexpr int KEEPALIVE_INTERVAL_SECONDS = 2;
constexpr int KEEPALIVE_PROBES = 5;
constexpr unsigned UNANSWERED_LIMIT_MS = 20000;
// A client waits this long for the master's connections before it gives up,
// and this long for the first order on a connection before it drops it.
constexpr double CLIENT_WAIT_SECONDS = 60;
constexpr int FIRST_ORDER_WAIT_MS = 5000;

void set_receive_buffer(int sock, int bytes) {
  if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
    perror("Error in setsockopt\n");
}

void notice_silent_peer(int sock) {
  int on = 1, idle = KEEPALIVE_IDLE_SECONDS, interval = KEEPALIVE_INTERVAL_SECONDS,
      probes = KEEPALIVE_PROBES;
  unsigned limit = UNANSWERED_LIMIT_MS;
  setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  setsockopt(sock, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit);
}

sockaddr_in ipv4(in_addr address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// A connecting socket bound to its fixed local port, connected with retries.
int connect_from(int type, in_addr peer, int port, int first_local_port, const char *socket_text,
                 const char *connect_text) {
  int sock = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    perror(socket_text);
    exit(EXIT_CLUSTER_SEND_SOCKET);
  }
  if (bind_from(sock, first_local_port) == 0) {
    errno = EADDRINUSE;
    perror(socket_text);
    exit(EXIT_CLUSTER_SEND_SOCKET);
  }
  sockaddr_in to = ipv4(peer, port);
  for (int attempt = 1;; attempt++) {
    if (connect(sock, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
      if (type == SOCK_STREAM) notice_silent_peer(sock);
      return sock;
    }
    // The client listens before it joins: a refused port is not coming.
    if (attempt == CONNECT_ATTEMPTS || (type == SOCK_STREAM && errno == ECONNREFUSED)) break;
    sleep(1);
  }
  int error = errno;
  fprintf(stderr, "%s", connect_text);
  errno = error;
  return -1;
}

// A watched connection the client closed (or reset): the client is gone.
// The next connection from the master's host, with its keepalive; the
// client ends when none has come by the deadline.
int accept_from(int listen_sock, in_addr master, double deadline) {
  for (;;) {
    int left_ms = static_cast<int>((deadline - time_so_far()) * 1000);
    if (left_ms <= 0) exit(EXIT_CLUSTER_CONNECT);
    pollfd fd = {listen_sock, POLLIN, 0};
    if (poll(&fd, 1, left_ms) <= 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int sock = accept4(listen_sock, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    if (sock < 0) continue;
    if (same_host(master, peer.sin_addr)) {
      notice_silent_peer(sock);
      return sock;
    }
    close(sock);  // only the master's host may connect
  }
}

bool connection_closed(int sock) {
  char byte;
  ssize_t got = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return true;
  if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  // Clients never write on these streams: drop what came.
  char junk[256];
  while (recv(sock, junk, sizeof junk, MSG_DONTWAIT) > 0) {
  }
  return false;
}

}  // namespace

bool resolve_host(const char *name, in_addr *address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

int bind_from(int sock, int first_port, std::span<const int> passed_over) {
  for (int port = first_port; port <= HIGHEST_PORT; port++) {
    if (std::find(passed_over.begin(), passed_over.end(), port) != passed_over.end()) continue;
    sockaddr_in at = ipv4(in_addr{htonl(INADDR_ANY)}, port);
    if (bind(sock, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0) return port;
  }
  return 0;
}

int start_master_listen() {
  for (int i = 0; i < clients_found; i++) {
    in_addr host{};
    if (!resolve_host(child_idents[i].client_name, &host)) {
      printf("Master: Bad hostname >%s<\n", child_idents[i].client_name);
      exit(EXIT_CLUSTER_BAD_HOST);
    }
    set_entry_host(i, host);
  }
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    perror("socket failed:");
    exit(EXIT_CLUSTER_SOCKET);
  }
  int report_buffer = REPORT_RECEIVE_BUFFER;
  if (clients_found * REPORT_BUFFER_PER_CLIENT > report_buffer)
    report_buffer = clients_found * REPORT_BUFFER_PER_CLIENT;
  // Beyond the system's limit only with the privilege to pass it.
  if (report_buffer == REPORT_RECEIVE_BUFFER ||
      setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &report_buffer, sizeof report_buffer) != 0)
    set_receive_buffer(sock, report_buffer);
  master_listen_port = bind_from(sock, MASTER_LISTEN_PORT);
  if (master_listen_port == 0) {
    errno = EADDRINUSE;
    perror("socket failed:");
    exit(EXIT_CLUSTER_SOCKET);
  }
  return sock;
}

void stop_master_listen(int sock) {
  if (sock > 0) close(sock);
  if (sock == master_listen_socket) master_listen_socket = 0;
}

int start_master_send(const char *host, int port, in_addr *address) {
  if (!resolve_host(host, address)) {
    printf("Master: Bad hostname >%s<\n", host);
    exit(EXIT_CLUSTER_BAD_HOST);
  }
  return connect_from(SOCK_STREAM, *address, port, MASTER_SYNC_LOCAL_PORT,
                      "Master: socket failed:", "Master: connect failed\n");
}

// The client listens on both sockets before it joins, so the async
// connection needs no pause before it.
int start_master_send_async(in_addr address, int port) {
  return connect_from(SOCK_STREAM, address, port, MASTER_ASYNC_LOCAL_PORT,
                      "Master: async socket failed:", "Master: async connect failed\n");
}

bool master_send(int sock, const char *host, const client_order &order) {
  char out[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  if (!encode_client_order(order, out, &bad)) {
    printf("\nvorpex: the %s for client %s does not fit its place in the settings message\n", bad,
           host);
    exit(EXIT_SETTING_TOO_LONG);
  }
  size_t sent = 0;
  while (sent < sizeof out) {
    ssize_t n = send(sock, out + sent, sizeof out - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

wait_result wait_report(int sock, const int *watched, int watched_count, int timeout_ms,
                        master_report *report, in_addr *from_host, int *closed) {
  pollfd fds[MAXSTREAMS + 1];
  fds[0] = {sock, POLLIN, 0};
  for (int i = 0; i < watched_count; i++) fds[i + 1] = {watched[i], POLLIN | POLLRDHUP, 0};
  int ready = poll(fds, static_cast<nfds_t>(watched_count + 1), timeout_ms);
  if (ready < 0 && errno != EINTR) {
    perror("Read failed\n");
    exit(EXIT_CLUSTER_READ);
  }
  if (ready <= 0) return wait_result::timeout;
  // Reports first: a client's results travel ahead of its closing connection.
  if (fds[0].revents & POLLIN) {
    char in[MASTER_REPORT_BYTES + 1];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t got = recvfrom(sock, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &from_size);
    if (got < 0) {
      if (errno == EINTR || errno == ECONNREFUSED) return wait_result::timeout;
      perror("Read failed\n");
      exit(EXIT_CLUSTER_READ);
    }
    const char *bad = nullptr;
    if (!decode_master_report(in, static_cast<size_t>(got), report, &bad)) {
      count_dropped_datagram();
      return wait_result::timeout;
    }
    *from_host = from.sin_addr;
    return wait_result::report;
  }
  for (int i = 0; i < watched_count; i++) {
    if (fds[i + 1].revents && connection_closed(watched[i])) {
      *closed = i;
      return wait_result::closed;
    }
  }
  return wait_result::timeout;
}

int start_child_listen(int first_port, int *port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    perror("socket failed:");
    exit(EXIT_CLUSTER_SOCKET);
  }
  set_receive_buffer(sock, STREAM_RECEIVE_BUFFER);
  *port = bind_from(sock, first_port);
  if (*port == 0 || listen(sock, LISTEN_BACKLOG) != 0) {
    perror("socket failed:");
    exit(EXIT_CLUSTER_SOCKET);
  }
  return sock;
}

int start_child_send(char *host, in_addr *master) {
  int port = MASTER_LISTEN_PORT;
  if (char *colon = strchr(host, ':')) {
    char *end = nullptr;
    long value = strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || value < 1 || value > HIGHEST_PORT)
      exit(EXIT_CLUSTER_BAD_HOST);
    port = static_cast<int>(value);
    *colon = '\0';
  }
  if (!resolve_host(host, master)) exit(EXIT_CLUSTER_BAD_HOST);
  int sock = connect_from(SOCK_DGRAM, *master, port, CHILD_SEND_LOCAL_PORT,
                          "Child: socket failed:", "Child: connect failed\n");
  if (sock < 0) exit(EXIT_CLUSTER_CONNECT);
  return sock;
}

bool receive_order_bytes(int sock, char (&in)[CLIENT_ORDER_BYTES], int timeout_ms) {
  size_t got = 0;
  double deadline = timeout_ms < 0 ? 0 : time_so_far() + timeout_ms / 1000.0;
  while (got < sizeof in) {
    if (timeout_ms >= 0) {
      int left_ms = static_cast<int>((deadline - time_so_far()) * 1000);
      pollfd fd = {sock, POLLIN, 0};
      if (left_ms <= 0 || poll(&fd, 1, left_ms) == 0) return false;
    }
    ssize_t n = recv(sock, in + got, sizeof in - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

int child_attach_master(int listen_sock, in_addr master, const char (&secret)[SECRET_TEXT_SIZE],
                        char (&first)[CLIENT_ORDER_BYTES]) {
  const double deadline = time_so_far() + CLIENT_WAIT_SECONDS;
  for (;;) {
    int sock = accept_from(listen_sock, master, deadline);
    client_order order;
    if (receive_order_bytes(sock, first, FIRST_ORDER_WAIT_MS) &&
        authentic_order(first, sizeof first, secret, &order)) {
      close(listen_sock);
      return sock;
    }
    close(sock);  // not the master: it is not heard, and the wait goes on
  }
}

int child_attach(int listen_sock, in_addr master) {
  int sock = accept_from(listen_sock, master, time_so_far() + CLIENT_WAIT_SECONDS);
  close(listen_sock);
  return sock;
}

void child_send(int sock, const master_report &report) {
  char out[MASTER_REPORT_BYTES];
  if (!encode_master_report(report, out, nullptr)) exit(EXIT_SETTING_TOO_LONG);
  while (send(sock, out, sizeof out, 0) < 0) {
    if (errno == EINTR) continue;
    perror("write failed\n");
    exit(EXIT_CLUSTER_WRITE);
  }
}

bool child_receive(int sock, const char (&secret)[SECRET_TEXT_SIZE], client_order *order) {
  char in[CLIENT_ORDER_BYTES];
  return receive_order_bytes(sock, in, -1) && authentic_order(in, sizeof in, secret, order);
}

void detach_standard_streams() {
  int null_fd = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; fd++) {
    if (null_fd >= 0 && null_fd != fd) dup2(null_fd, fd);
  }
  if (null_fd > 2) close(null_fd);
}
