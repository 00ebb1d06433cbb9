// The network speed check: for each client of the file the master starts a
// speed-check client there through the remote shell, sends it a fixed amount
// of zeros over one TCP connection, receives the same amount back over a
// second one, and prints the rate each side measured. Clients are measured
// one after the other: the next starts only once the previous has ended.
#include "cluster/speed_check.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "cluster/speed_record.h"

namespace {

int sp_child_listen_port = SP_CHILD_LISTEN_PORT;  // the port the client found
constexpr int PORTS_PEERS_CONNECT_TO[] = {SP_CHILD_LISTEN_PORT, SP_MASTER_LISTEN_PORT,
                                          SP_MASTER_RESULTS_PORT};

char sp_master_host[HOST_NAME_SIZE];
char sp_remote_host[CLIENT_HOST_SIZE];
char sp_location[CLIENT_PATH_SIZE];
remote_shell_words sp_remote_shell;
const char *sp_dest = "";
int sp_msize = 0;
int64_t sp_count = 0;
std::vector<char> sp_buf;
bool sp_child_mode = false;
bool sp_once = false;
in_addr sp_dest_address{};  // the only address whose connections are taken
pid_t sp_remote_shell_pid = 0;
int sp_remote_shell_status = -1;  // -1 while the remote shell runs

int sp_msfd = 0;  // the data connection in use, for the interrupt handler
int sp_mrfd = 0;  // the result connection in use

// Whether the remote shell (and with it the client, which does not detach)
// has ended; reaps it once.
bool remote_shell_ended() {
  if (sp_remote_shell_status >= 0) return true;
  if (sp_remote_shell_pid <= 0) return false;
  int status = 0;
  pid_t ended = waitpid(sp_remote_shell_pid, &status, WNOHANG);
  if (ended == 0) return false;
  sp_remote_shell_status = ended < 0 ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return true;
}

double remote_shell_end_time = 0;

// A master that gives up ends the remote shell it started, so that nothing
// of the check outlives it here.
void end_remote_shell() {
  if (sp_child_mode || sp_remote_shell_pid <= 0 || remote_shell_ended()) return;
  kill(sp_remote_shell_pid, SIGTERM);
  waitpid(sp_remote_shell_pid, nullptr, 0);
  sp_remote_shell_status = 0;
}

// Master: the client cannot connect any more once its remote shell has
// ended this long ago.
bool client_gone(double grace_seconds) {
  if (!sp_child_mode && remote_shell_ended()) {
    if (remote_shell_end_time == 0) remote_shell_end_time = time_so_far();
    return time_so_far() - remote_shell_end_time >= grace_seconds;
  }
  return false;
}

void close_socket(int &sock) {
  if (sock > 0) close(sock);
  sock = 0;
}

// Both sides of the transfers wait this long without a byte before they
// take the peer as lost.
// A client whose master is gone ends within SP_CLIENT_WAIT_SECONDS.
void limit_idle_wait(int sock) {
  timeval limit{sp_child_mode ? SP_CLIENT_WAIT_SECONDS : SP_IDLE_SECONDS, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The sender's buffer is held to the receiver's 64 KB too. Left to grow (to
// megabytes), it holds far more than the window lets through, and the
// transfer runs at about three quarters of the rate that other tools reach
// with the same window on both ends.
void limit_send_buffer(int sock) {
  int send_buffer = SP_RECEIVE_BUFFER;
  setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
}

[[noreturn]] void bad_host(const char *who, const char *name) {
  printf("%s: Bad hostname >%s<\n", who, name);
  exit(SP_EXIT_BAD_HOST);
}

// A connection to sp_dest at `port`, its local end searched upwards from
// `local_port`, with up to 301 attempts one second apart.
int sp_start_send(int port, int local_port, const char *who, const char *socket_text,
                  const char *connect_text) {
  if (!resolve_host(sp_dest, &sp_dest_address)) bad_host(who, sp_dest);
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    perror(socket_text);
    exit(SP_EXIT_SEND_SOCKET);
  }
  limit_send_buffer(sock);
  // Each local end stays taken for a minute after its check (TIME_WAIT):
  // ten checks on, the search would reach a port that the peer connects to.
  if (bind_from(sock, local_port, PORTS_PEERS_CONNECT_TO) == 0) {
    errno = EADDRINUSE;
    perror(socket_text);
    exit(SP_EXIT_SEND_SOCKET);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = sp_dest_address;
  to.sin_port = htons(static_cast<uint16_t>(port));
  const int attempts = sp_child_mode ? SP_CLIENT_WAIT_SECONDS : SP_CONNECT_ATTEMPTS;
  for (int attempt = 1;; attempt++) {
    if (connect(sock, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
      limit_idle_wait(sock);
      return sock;
    }
    // A client whose remote start failed will never listen.
    if (attempt >= attempts || client_gone(SP_START_GRACE_SECONDS)) break;
    sleep(1);
  }
  int error = errno;
  fprintf(stderr, "%s", connect_text);
  printf("Error %d\n", error);
  exit(SP_EXIT_CONNECT);
}

int sp_start_master_send(int port) {
  return sp_start_send(port, SP_MASTER_ESEND_PORT, "Master",
                       "Master: socket failed:", "Master: connect failed\n");
}

int sp_start_child_send(int port) {
  return sp_start_send(port, SP_CHILD_ESEND_PORT, "Child",
                       "child: socket failed:", "child: connect failed\n");
}

// Listens from `port` upwards and accepts one connection from the peer's
// address; the port found goes to *found.
int sp_listen_accept(int port, int *found) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    perror("socket failed:");
    exit(SP_EXIT_SOCKET);
  }
  int receive_buffer = SP_RECEIVE_BUFFER;
  if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0)
    perror("Error in setsockopt\n");
  // The previous check's connections on this port may still linger.
  int reuse = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  int bound = bind_from(sock, port);
  if (bound == 0 || listen(sock, SP_LISTEN_BACKLOG) != 0) {
    perror("socket failed:");
    exit(SP_EXIT_SOCKET);
  }
  if (found != nullptr) *found = bound;
  // The peer connects within its retries; a client that has ended never will.
  const double wait_limit =
      sp_child_mode ? SP_CLIENT_WAIT_SECONDS : SP_CONNECT_ATTEMPTS + SP_START_GRACE_SECONDS;
  double began = time_so_far();
  for (;;) {
    pollfd fd = {sock, POLLIN, 0};
    if (poll(&fd, 1, SP_WAIT_STEP_MS) > 0) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      int accepted = accept4(sock, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
      if (accepted >= 0 && peer.sin_addr.s_addr == sp_dest_address.s_addr) {
        close(sock);
        limit_idle_wait(accepted);
        return accepted;
      }
      if (accepted >= 0) close(accepted);  // only the peer may connect
      continue;
    }
    if (time_so_far() - began > wait_limit || client_gone(SP_END_GRACE_SECONDS)) {
      close(sock);
      if (!sp_child_mode)
        printf("Master: no connection from %s on port %d\n", sp_remote_host, bound);
      exit(SP_EXIT_CONNECT);
    }
  }
}

[[noreturn]] void peer_closed(const char *what, int64_t got, int64_t expected) {
  if (!sp_child_mode)
    printf("Master: %s closed %s after %lld of %lld bytes\n", sp_remote_host, what,
           static_cast<long long>(got), static_cast<long long>(expected));
  exit(SP_EXIT_TRANSFER);
}

// Writes the count transfers of the zero buffer; the bytes written.
int64_t send_transfers(int sock) {
  int64_t sent = 0;
  for (int64_t i = 0; i < sp_count; i++) {
    for (int done = 0; done < sp_msize;) {
      ssize_t n =
          send(sock, sp_buf.data() + done, static_cast<size_t>(sp_msize - done), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) peer_closed("the data connection", sent, sp_count * sp_msize);
      done += static_cast<int>(n);
      sent += n;
    }
  }
  return sent;
}

// Reads the count transfers, each until it is complete; the bytes read.
// Nothing looks at the bytes, so every read lands at the buffer's start,
// which stays in the cache: reads spread over a whole megabyte of buffer
// halve the rate at which the receiver reopens the window.
int64_t receive_transfers(int sock) {
  int64_t received = 0;
  for (int64_t i = 0; i < sp_count; i++) {
    for (int done = 0; done < sp_msize;) {
      ssize_t n = recv(sock, sp_buf.data(), static_cast<size_t>(sp_msize - done), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (!sp_child_mode) printf("Master error %d offset %d\n", errno, done);
        exit(SP_EXIT_TRANSFER);
      }
      if (n == 0) peer_closed("the data connection", received, sp_count * sp_msize);
      done += static_cast<int>(n);
      received += n;
    }
  }
  return received;
}

void sp_get_result(int port, int direction) {
  sp_mrfd = sp_listen_accept(port, nullptr);
  char in[SPEED_RESULT_BYTES];
  size_t got = 0;
  while (got < sizeof in) {
    ssize_t n = recv(sp_mrfd, in + got, sizeof in - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) peer_closed("its result connection", static_cast<int64_t>(got), sizeof in);
    got += static_cast<size_t>(n);
  }
  close_socket(sp_mrfd);
  speed_result result{};
  if (!decode_speed_result(in, sizeof in, &result)) {
    printf("Master: the result record from %s is unreadable\n", sp_remote_host);
    exit(SP_EXIT_TRANSFER);
  }
  if (direction == 0)
    printf("%-20s received  %10d Kbytes @ %10.2f Kbytes/sec \n", sp_remote_host, result.kilobytes,
           static_cast<double>(result.rate));
  else
    printf("%-20s  sent     %10d Kbytes @ %10.2f Kbytes/sec \n", sp_remote_host, result.kilobytes,
           static_cast<double>(result.rate));
}

void sp_send_result(int port, int kilobytes, float rate) {
  char out[SPEED_RESULT_BYTES];
  encode_speed_result({kilobytes, rate}, out);
  int sock = sp_start_child_send(port);
  for (size_t sent = 0; sent < sizeof out;) {
    ssize_t n = send(sock, out + sent, sizeof out - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) exit(SP_EXIT_TRANSFER);
    sent += static_cast<size_t>(n);
  }
  close(sock);
}

void sp_do_master_t() {
  sp_msfd = sp_start_master_send(SP_CHILD_LISTEN_PORT);
  double start = time_so_far();
  int64_t sent = send_transfers(sp_msfd);
  double finish = time_so_far();
  close_socket(sp_msfd);
  sp_get_result(SP_MASTER_RESULTS_PORT, 0);
  printf("%-20s  sent     %10lld kbytes @ %10.2f Kbytes/sec \n", sp_master_host,
         static_cast<long long>(sent / 1024), kilobytes_per_second(sent / 1024, finish - start));

  sp_msfd = sp_listen_accept(SP_MASTER_LISTEN_PORT, nullptr);
  start = time_so_far();
  int64_t received = receive_transfers(sp_msfd);
  finish = time_so_far();
  sp_get_result(SP_MASTER_RESULTS_PORT, 1);
  printf("%-20s received  %10lld kbytes @ %10.2f Kbytes/sec \n", sp_master_host,
         static_cast<long long>(received / 1024),
         kilobytes_per_second(received / 1024, finish - start));
  printf("\n");
  // The client ends right after its last result; a remote shell that
  // lingers is ended.
  double waited_from = time_so_far();
  while (!remote_shell_ended() && time_so_far() - waited_from < SP_END_GRACE_SECONDS * 10)
    usleep(SP_WAIT_STEP_MS * 1000 / 10);
  end_remote_shell();
  close_socket(sp_msfd);
}

void sp_do_child_t() {
  sp_mrfd = sp_listen_accept(sp_child_listen_port, &sp_child_listen_port);
  double start = time_so_far();
  int64_t received = receive_transfers(sp_mrfd);
  double finish = time_so_far();
  close_socket(sp_mrfd);
  sleep(1);
  sp_send_result(SP_MASTER_RESULTS_PORT, static_cast<int>(received / 1024),
                 static_cast<float>(kilobytes_per_second(received / 1024, finish - start)));

  sleep(1);
  sp_msfd = sp_start_child_send(SP_MASTER_LISTEN_PORT);
  start = time_so_far();
  int64_t sent = send_transfers(sp_msfd);
  finish = time_so_far();
  close_socket(sp_msfd);
  sleep(1);
  sp_send_result(SP_MASTER_RESULTS_PORT, static_cast<int>(sent / 1024),
                 static_cast<float>(kilobytes_per_second(sent / 1024, finish - start)));
}

// Runs the remote shell, not through a command interpreter: the client's
// name, then the words of the speed-check client's command line.
void start_remote_client(int msize, int kilobytes) {
  if (const char *refused = find_remote_shell_words(&sp_remote_shell)) {
    printf("vorpex: %s\n", refused);
    exit(EXIT_SETTING_TOO_LONG);
  }
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(SP_EXIT_NO_FORK);
  }
  if (pid > 0) {
    static bool registered = false;
    if (!registered) atexit(end_remote_shell);
    registered = true;
    sp_remote_shell_pid = pid;
    sp_remote_shell_status = -1;
    remote_shell_end_time = 0;
    return;
  }
  // The check needs no input; the remote shell must not take the master's.
  int nothing = open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  char record_kb[24], file_kb[24], silent_flag[] = "-+s", streams_flag[] = "-t", one[] = "1",
                                   record_flag[] = "-r", file_flag[] = "-s", master_flag[] = "-+c",
                                   speed_flag[] = "-+t";
  snprintf(record_kb, sizeof record_kb, "%d", msize / 1024);
  snprintf(file_kb, sizeof file_kb, "%d", kilobytes);
  char *tail[] = {sp_remote_host, sp_location, silent_flag, streams_flag, one,
                  record_flag,    record_kb,   file_flag,   file_kb,      master_flag,
                  sp_master_host, speed_flag,  nullptr};
  exec_remote_shell(sp_remote_shell, tail);
}

void print_header() {
  printf("***************************************************\n");
  printf("* >>>>>     Client Network Speed check      <<<<< *\n");
  printf("***************************************************\n\n");
  printf("Master: %s\n", sp_master_host);
  printf("Transfer size %d bytes  \n", sp_msize);
  printf("Count %lld\n", static_cast<long long>(sp_count));
  printf("Total size %lld kbytes  \n\n", static_cast<long long>(sp_msize * sp_count / 1024));
}

}  // namespace

double kilobytes_per_second(int64_t kilobytes, double seconds) {
  return seconds > 0 ? static_cast<double>(kilobytes) / seconds : 0;
}

int64_t speed_transfer_count(int msize, int kilobytes) {
  return msize > 0 && kilobytes > 0 ? int64_t{kilobytes} * 1024 / msize : 0;
}

void speed_main(const char *host, const char *location, int64_t msize, int64_t kilobytes,
                int client) {
  snprintf(sp_master_host, sizeof sp_master_host, "%s", controlling_host_name);
  sp_msize = static_cast<int>(msize);
  int kilobytes32 = static_cast<int>(kilobytes);
  sp_count = speed_transfer_count(sp_msize, kilobytes32);
  sp_child_mode = client != 0;
  if (!sp_child_mode) {
    printf("\n");
    snprintf(sp_remote_host, sizeof sp_remote_host, "%s", host);
    snprintf(sp_location, sizeof sp_location, "%s", location);
  }
  sp_buf.assign(static_cast<size_t>(sp_msize > 0 ? sp_msize : 1), '\0');
  if (sp_child_mode) {
    // Nothing of the client is seen; the descriptors point at nothing so
    // that no socket takes their numbers.
    detach_standard_streams();
    sp_dest = sp_master_host;
    if (!resolve_host(sp_dest, &sp_dest_address)) exit(SP_EXIT_BAD_HOST);
    sp_do_child_t();
    sp_buf = {};
    exit(0);
  }
  start_remote_client(sp_msize, kilobytes32);
  if (!sp_once) print_header();
  sp_once = true;
  sp_dest = sp_remote_host;
  if (!resolve_host(sp_dest, &sp_dest_address)) bad_host("Master", sp_dest);
  sleep(1);
  sp_do_master_t();
  sp_buf = {};
}

void do_speed_check(int client) {
  // Without -r the record size is the default one.
  int64_t record_bytes = reclen > 0 ? reclen : DEFAULT_RECORD_BYTES;
  if (client) {
    speed_main(controlling_host_name, "", record_bytes, kilobytes64, 1);
    return;
  }
  printf("Checking %d clients\n", clients_found);
  for (int i = 0; i < clients_found; i++)
    speed_main(child_idents[i].client_name, child_idents[i].execute_path, record_bytes, kilobytes64,
               0);
}

// Also on an interrupt, which ends the master by its signal and so runs no
// exit handler: the remote shell it started must not outlive it.
void close_speed_check_sockets() {
  close_socket(sp_msfd);
  close_socket(sp_mrfd);
  end_remote_shell();
}
