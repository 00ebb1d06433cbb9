// The master's side of a cluster phase: starting each client through the
// remote shell, the join, the release, the listener that collects the
// results, and the end of the phase. A client that is lost at any point
// ends the run: nothing waits for a peer that can no longer answer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "cluster/peers.h"
#include "cluster/settings_order.h"
#include "cluster/wire.h"
#include "throughput/started_streams.h"
#include "throughput/status_table.h"
#include "throughput/throughput.h"

namespace {

constexpr int COMMAND_LINE_BYTES = 512;
constexpr int WAIT_STEP_MS = 500;
// A started client detaches at once and joins right after: this long after
// its remote shell ended without a join, it never will.
constexpr double JOIN_GRACE_SECONDS = 30;
// A client's results datagram travels just ahead of its closing connection.
constexpr double RESULTS_GRACE_SECONDS = 2;
constexpr unsigned LISTENER_LINGER_SECONDS = 2;

pid_t remote_shell_pids[MAXSTREAMS];  // per client of the phase, 0 once reaped
bool sent_stop = false;

void send_order(int sock, const client_order &order) {
  if (sock >= 0) master_send(sock, "", order);
}

client_order command_order(int command, int64_t client) {
  client_order order{};
  order.command = command;
  order.client_number = static_cast<int>(client);
  order.proto_version = PROTOCOL_VERSION;
  return order;
}

[[noreturn]] void client_lost(int64_t n, const char *what, int status = EXIT_CLIENT_LOST) {
  report_dropped_datagrams();
  printf("\nClient %lld (%s) %s\n", static_cast<long long>(n), child_idents[n].client_name, what);
  cleanup_children();
  exit(status);
}

void note_report_errors(const master_report &report) {
  if (report.proto_version != PROTOCOL_VERSION)
    printf("Client # %d is not running the same version of Vorpex !\n", report.client_number);
  if (report.client_error != 0)
    printf("\nClient # %d reporting an error %s !\n", report.client_number,
           strerror(report.client_error));
}

// A report the master may act on, or false (the datagram is dropped and
// counted): its values in range, a join from the host of the entry being
// started, any other report from the host of the client it names.
bool usable(const master_report &report, in_addr from, int64_t joining) {
  bool heard = report_out_of_range(report, num_child) == nullptr &&
               sent_by_entry_host(report.command == R_JOIN ? joining : report.client_number, from);
  if (!heard) count_dropped_datagram();
  return heard;
}

void run_remote_shell(const client_ident &e) {
  char command_line_text[COMMAND_LINE_BYTES];
  remote_shell_words shell;
  if (const char *refused = find_remote_shell_words(&shell)) {
    printf("vorpex: %s\n", refused);
    cleanup_children();
    exit(EXIT_SETTING_TOO_LONG);
  }
  if (!client_command_line(e, controlling_host_name, master_listen_port, command_line_text,
                           sizeof command_line_text)) {
    printf("vorpex: the command line for client %d (%s) is too long\n", e.client_number,
           e.client_name);
    cleanup_children();
    exit(EXIT_SETTING_TOO_LONG);
  }
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    client_lost(e.client_number, "could not be started");
  }
  if (pid == 0) {
    // The driver blocks interrupts while it starts a stream; the client must
    // not inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char host[CLIENT_HOST_SIZE], no_input[] = "-n";
    snprintf(host, sizeof host, "%s", e.client_name);
    char *tail[] = {host, no_input, command_line_text, nullptr};
    exec_remote_shell(shell, tail);
  }
  remote_shell_pids[e.client_number] = pid;
}

// The remote shell's status once it has ended, or -1 while it runs. A
// remote shell returns when the client detaches, but the master never
// waits on it: a client that does not detach must not stop the run.
int remote_shell_status(pid_t pid, bool wait_for_it) {
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(pid, &status, wait_for_it ? 0 : WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return -1;
  if (ended < 0) return 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps the remote shells that have ended; with `stop`, ends the others.
void reap_remote_shells(bool stop) {
  for (pid_t &pid : remote_shell_pids) {
    if (pid <= 0) continue;
    if (stop) kill(pid, SIGTERM);
    if (remote_shell_status(pid, stop) >= 0) pid = 0;
  }
}

master_report wait_for_join(int64_t n) {
  double shell_ended = 0;
  for (;;) {
    master_report report;
    in_addr from{};
    int closed = -1;
    if (wait_report(master_listen_socket, nullptr, 0, WAIT_STEP_MS, &report, &from, &closed) ==
            wait_result::report &&
        usable(report, from, n) && report.command == R_JOIN)
      return report;
    pid_t &shell = remote_shell_pids[n];
    if (shell_ended == 0 && shell > 0) {
      int status = remote_shell_status(shell, false);
      if (status >= 0) shell = 0;
      if (status > 0) {
        char why[96];
        snprintf(why, sizeof why, "could not be started: the remote shell ended with status %d",
                 status);
        client_lost(n, why);
      }
      if (status == 0) shell_ended = time_so_far();
    } else if (shell_ended != 0 && time_so_far() - shell_ended > JOIN_GRACE_SECONDS) {
      client_lost(n, "never joined");
    }
  }
}

void wait_until_client_ready(int64_t n) {
  const int watched = child_idents[n].sync_socket;
  for (;;) {
    master_report report;
    in_addr from{};
    int closed = -1;
    wait_result got =
        wait_report(master_listen_socket, &watched, 1, WAIT_STEP_MS, &report, &from, &closed);
    if (got == wait_result::closed) client_lost(n, "ended before its stream was ready");
    if (got != wait_result::report || !usable(report, from, -1)) continue;
    note_report_errors(report);
    if (report.command == R_FLAG_DATA && report.client_number == n) {
      child_stat = &shmaddr[report.client_number];
      store_stream_flag(child_stat, report.flag);
      return;
    }
  }
}

void distribute_stop() {
  if (sent_stop) return;
  for (int64_t n = 0; n < num_child; n++) {
    client_order order = command_order(R_STOP_FLAG, n);
    order.stop_value = 1;
    send_order(child_idents[n].async_socket, order);
  }
  sent_stop = true;
}

[[noreturn]] void listen_loop(int64_t count) {
  bool reported[MAXSTREAMS] = {};
  double closed_at[MAXSTREAMS] = {};
  int64_t join_count = count;
  while (join_count > 0) {
    int watched[MAXSTREAMS], slot_of[MAXSTREAMS], watched_count = 0;
    for (int64_t n = 0; n < count; n++) {
      if (reported[n]) continue;
      if (closed_at[n] != 0) {
        if (time_so_far() - closed_at[n] > RESULTS_GRACE_SECONDS)
          client_lost(n, "ended during the phase without sending its results");
        continue;
      }
      slot_of[watched_count] = static_cast<int>(n);
      watched[watched_count++] = child_idents[n].sync_socket;
    }
    master_report report;
    in_addr from{};
    int closed = -1;
    wait_result got = wait_report(master_listen_socket, watched, watched_count, WAIT_STEP_MS,
                                  &report, &from, &closed);
    if (got == wait_result::closed) closed_at[slot_of[closed]] = time_so_far();
    if (got != wait_result::report || !usable(report, from, -1)) continue;
    note_report_errors(report);
    child_stats *record = &shmaddr[report.client_number];
    switch (report.command) {
      case R_STAT_DATA:
        if (reported[report.client_number]) break;
        reported[report.client_number] = true;
        record->actual = report.actual;
        record->throughput = report.throughput;
        record->cputime = report.cputime;
        record->walltime = report.walltime;
        store_stream_flag(record, report.flag);
        if (report.stop_value) raise_stop();
        join_count--;
        break;
      case R_FLAG_DATA:
        // A repeated ready report may arrive late: it never undoes a result.
        if (!reported[report.client_number]) store_stream_flag(record, report.flag);
        break;
      case R_STOP_FLAG:
        raise_stop();
        distribute_stop();
        break;
      default:
        break;
    }
  }
  sleep(LISTENER_LINGER_SECONDS);
  report_dropped_datagrams();
  exit(0);
}

// A port the client joined with that refuses the master, or does not
// answer: a forged join, or another process took the connection first.
[[noreturn]] void connection_refused(int64_t n, int port) {
  char why[160];
  snprintf(why, sizeof why, "did not take the master's connection on port %d (%s)", port,
           strerror(errno));
  client_lost(n, why, EXIT_CLUSTER_CONNECT);
}

void terminate_child_async() {
  for (int64_t n = 0; n < num_child; n++) {
    child_idents[n].state = CLIENT_NOT_JOINED;
    send_order(child_idents[n].async_socket, command_order(R_TERMINATE, n));
  }
}

}  // namespace

int64_t pick_client(int test_number, int64_t record_count, int64_t record_bytes) {
  // A start can take a while (a client's join, its connections): an
  // interrupt meanwhile finds the entry's state and tells the started ones.
  unblock_interrupts();
  int64_t n = current_client_number++;
  client_ident &e = child_idents[n];
  e.state = CLIENT_NOT_JOINED;
  e.sync_socket = e.async_socket = -1;

  client_order order{};
  fill_settings_order(&order);
  snprintf(order.controlling_host_name, sizeof order.controlling_host_name, "%s",
           controlling_host_name);
  snprintf(order.client_host, sizeof order.client_host, "%s", e.client_name);
  snprintf(order.work_dir, sizeof order.work_dir, "%s", e.workdir);
  snprintf(order.file_name, sizeof order.file_name, "%s", e.file_name);
  order.command = R_WHO_AM_I;
  order.client_number = static_cast<int>(n);
  order.test_number = test_number;
  order.numrecs64 = record_count;
  order.reclen = record_bytes;
  // Every value must fit its slot before a client is started for it.
  char probe[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  if (!encode_client_order(order, probe, &bad)) {
    printf("\nvorpex: the %s does not fit its place in the settings message for client %lld (%s)\n",
           bad, static_cast<long long>(n), e.client_name);
    cleanup_children();
    exit(EXIT_SETTING_TOO_LONG);
  }

  run_remote_shell(e);
  e.state = CLIENT_STARTING;
  master_report join = wait_for_join(n);
  if (join.proto_version != PROTOCOL_VERSION)
    printf("Client > %s < is not running the same version of Vorpex !!\n", e.client_name);

  in_addr address{};
  e.child_port = join.child_port;
  e.child_async_port = join.child_async_port;
  e.client_number = static_cast<int>(n);
  e.sync_socket = start_master_send(e.client_name, e.child_port, &address);
  if (e.sync_socket < 0) connection_refused(n, e.child_port);
  e.async_socket = start_master_send_async(address, e.child_async_port);
  if (e.async_socket < 0) connection_refused(n, e.child_async_port);
  if (!master_send(e.sync_socket, e.client_name, order))
    client_lost(n, "closed its connection before it received its settings");
  e.state = CLIENT_JOINED;
  wait_until_client_ready(n);
  block_interrupts();
  return n + 1;
}

void start_master_listen_loop(int64_t count) {
  sent_stop = false;
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) listen_loop(count);
  if (pid < 0) {
    perror("fork");
    cleanup_children();
    exit(EXIT_CLIENT_LOST);
  }
  // The listener reports the phase's dropped datagrams, these included.
  forget_dropped_datagrams();
  master_listen_pid = pid;
}

void tell_children_begin(int64_t client) {
  client_order order = command_order(R_BEGIN, client);
  order.flag = STREAM_GO;
  if (!master_send(child_idents[client].sync_socket, child_idents[client].client_name, order))
    client_lost(client, "closed its connection before its release");
}

void wait_dist_join() {
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(master_listen_pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  master_listen_pid = 0;
  // The listener has told every client already when it lost one.
  if (ended > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    exit(WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_CLIENT_LOST);
  terminate_child_async();
  reap_remote_shells(false);
  current_client_number = 0;
}

void cleanup_comm() {
  for (int64_t n = 0; n < num_child; n++) {
    client_ident &e = child_idents[n];
    if (e.sync_socket >= 0) close(e.sync_socket);
    if (e.async_socket >= 0) close(e.async_socket);
    e.sync_socket = e.async_socket = -1;
  }
}

void cleanup_children() {
  if (master_listen_pid > 0 && getpid() != master_listen_pid) {
    kill(master_listen_pid, SIGKILL);
    waitpid(master_listen_pid, nullptr, 0);
    master_listen_pid = 0;
  }
  reap_remote_shells(true);
  for (int64_t n = 0; n < num_child && n < MAXSTREAMS; n++) {
    const client_ident &e = child_idents[n];
    client_order order = command_order(R_DEATH, n);
    if (e.state == CLIENT_STARTING || e.state == CLIENT_JOINED) send_order(e.sync_socket, order);
    if (e.state == CLIENT_JOINED) send_order(e.async_socket, order);
  }
}
