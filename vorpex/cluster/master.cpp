// The master's side of a cluster phase once its clients are started
// (client_start.cpp): the release, the listener that collects the
// results, and the end of the phase. A client that is lost at any point
// ends the run: nothing waits for a peer that can no longer answer.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/interrupts.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "cluster/master_shared.h"
#include "cluster/peers.h"
#include "cluster/settings_order.h"
#include "cluster/wire.h"
#include "throughput/status_table.h"

namespace {

// A client's results datagram travels just ahead of its closing connection.
constexpr double RESULTS_GRACE_SECONDS = 2;
constexpr unsigned LISTENER_LINGER_SECONDS = 2;

bool sent_stop = false;
bool cleaning_up = false;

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
    wait_result got = wait_report(master_listen_socket, watched, watched_count, MASTER_WAIT_STEP_MS,
                                  &report, &from, &closed);
    if (got == wait_result::closed) closed_at[slot_of[closed]] = time_so_far();
    if (got != wait_result::report || !usable(report, from)) continue;
    note_report_errors(report);
    switch (report.command) {
      case R_STAT_DATA:
        if (reported[report.client_number]) break;
        reported[report.client_number] = true;
        post_stream_result(report.client_number, report.throughput, report.actual, report.cputime,
                           report.walltime, report.flag);
        if (report.stop_value) raise_stop();
        join_count--;
        break;
      case R_FLAG_DATA:
        // A repeated ready report may arrive late: it never undoes a result.
        if (!reported[report.client_number]) post_stream_flag(report.client_number, report.flag);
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

void terminate_child_async() {
  for (int64_t n = 0; n < num_child; n++) {
    child_idents[n].state = CLIENT_NOT_JOINED;
    send_order(child_idents[n].async_socket, command_order(R_TERMINATE, n));
  }
}

}  // namespace

void send_order(int sock, const client_order &order) {
  if (sock >= 0) master_send(sock, "", order);
}

void with_secret(client_order *order, int64_t client) {
  snprintf(order->secret, sizeof order->secret, "%s", child_idents[client].secret);
}

client_order command_order(int command, int64_t client) {
  client_order order{};
  order.command = command;
  order.client_number = static_cast<int>(client);
  order.proto_version = PROTOCOL_VERSION;
  with_secret(&order, client);
  return order;
}

void client_lost(int64_t n, const char *what, int status) {
  report_dropped_datagrams();
  if (lost_entry < 0) lost_entry = n;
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

bool usable(const master_report &report, in_addr from) {
  bool heard = report_out_of_range(report, num_child) == nullptr && report.command != R_JOIN &&
               sent_by_entry_host(report.client_number, from);
  if (!heard) count_dropped_datagram();
  return heard;
}

void start_master_listen_loop(int64_t count) {
  sent_stop = false;
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // A master killed outright takes its listener along, so that the
    // clients see their connections close and remove their files.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(EXIT_CLIENT_LOST);
    listen_loop(count);
  }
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
  if (phase_test_number == CODE_CLEANUP)
    for (bool &held : may_hold_file) held = false;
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
  // A client lost while the idle ones are cleaned up ends the process.
  if (cleaning_up) return;
  cleaning_up = true;
  if (master_listen_pid > 0 && getpid() != master_listen_pid) {
    kill(master_listen_pid, SIGKILL);
    waitpid(master_listen_pid, nullptr, 0);
    master_listen_pid = 0;
  }
  // The clients are told to end before their remote shells are: a remote
  // shell that waits for its client (srun) would take it down before it
  // removed its file. Those still on their way are told as they join.
  tell_starting_clients_to_end();
  for (int64_t n = 0; n < num_child && n < MAXSTREAMS; n++) {
    const client_ident &e = child_idents[n];
    client_order order = command_order(R_DEATH, n);
    if (e.state == CLIENT_STARTING || e.state == CLIENT_JOINED) send_order(e.sync_socket, order);
    if (e.state == CLIENT_JOINED) send_order(e.async_socket, order);
  }
  end_remote_shells();
  // The listener only tells the running clients: the master cleans the rest.
  if (getpid() != master_listen_pid) {
    clean_idle_clients();
    end_remote_shells();
  }
}
