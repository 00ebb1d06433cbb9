// The client's side of a cluster phase: one process per stream and phase,
// started by the master's remote shell. It detaches (unless told to stay in
// the foreground), joins, takes the master's settings, runs one workload and
// reports its results.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/memory.h"
#include "cluster/cluster.h"
#include "cluster/settings_order.h"
#include "cluster/wire.h"
#include "patterns/patterns.h"
#include "telemetry/telemetry.h"
#include "throughput/phases.h"
#include "throughput/status_table.h"

namespace {

constexpr unsigned LISTENER_LINGER_SECONDS = 2;
constexpr int STREAM_END_POLLS = 100;  // polls for the stream's end before it is killed
constexpr int64_t STREAM_END_POLL_MICROSECONDS = 50000;
// The ready report is a datagram: until the master's begin arrives it is sent
// again at this interval, so a lost one cannot keep the master waiting.
constexpr int READY_REPEAT_MS = 1000;
constexpr int TOLD_TO_END_WAIT_MS = 20000;

int s_sock = -1;        // report channel to the master
int l_sock = -1;        // sync connection from the master
int l_async_sock = -1;  // async connection from the master
pid_t client_listen_pid = 0;
pid_t stream_pid = 0;
char stream_file_name[WIRE_TEXT_SIZE];
char client_secret[SECRET_TEXT_SIZE];

master_report report_of(int command, int64_t client) {
  master_report report{};
  report.command = command;
  report.client_number = static_cast<int>(client);
  report.client_error = client_error;
  report.proto_version = PROTOCOL_VERSION;
  return report;
}

bool told_to_end(const client_order &order) {
  return order.command == R_TERMINATE || order.command == R_DEATH;
}

// Ends the stream (SIGTERM, then SIGKILL when it does not go) and reaps it.
void stop_stream_process() {
  if (stream_pid <= 0) return;
  kill(stream_pid, SIGTERM);
  for (int i = 0; i < STREAM_END_POLLS; i++) {
    if (waitpid(stream_pid, nullptr, WNOHANG) != 0) return;
    Poll(STREAM_END_POLL_MICROSECONDS);
  }
  kill(stream_pid, SIGKILL);
  waitpid(stream_pid, nullptr, 0);
}

// The stream's file, unless the run keeps it.
void remove_stream_file() {
  if (!no_unlink) child_remove_files(chid);
}

// The master is gone (its connection closed or failed its keepalive) or
// sent what it would not: the stream stops and its file goes.
[[noreturn]] void master_lost() {
  stop_stream_process();
  remove_stream_file();
  exit(EXIT_CLUSTER_READ);
}

[[noreturn]] void async_listener() {
  for (;;) {
    client_order order;
    if (!child_receive(l_async_sock, client_secret, &order)) master_lost();
    switch (order.command) {
      case R_STOP_FLAG:
        post_stop(static_cast<char>(order.stop_value));
        break;
      case R_DEATH:
        // The stream may be in the middle of its file: it ends first.
        stop_stream_process();
        remove_stream_file();
        sleep(LISTENER_LINGER_SECONDS);
        close(l_async_sock);
        exit(0);
      case R_TERMINATE:
        sleep(LISTENER_LINGER_SECONDS);
        close(l_async_sock);
        // The stream has sent its results; its file's last flush may still run.
        if (stream_pid > 0) waitpid(stream_pid, nullptr, 0);
        exit(0);
      default:
        break;
    }
  }
}

// The listener is the stream's parent, so that it can end and reap it.
void start_child_listen_loop() {
  pid_t pid = fork();
  if (pid > 0) {
    stream_pid = pid;
    // The master sees the stream's end by its sync connection closing.
    close(l_sock);
    close(s_sock);
    async_listener();
  }
  client_listen_pid = pid == 0 ? getppid() : 0;
}

// A stream run elsewhere would measure another file system: the client
// tells the master, which ends the run, and waits (bounded) to be told.
[[noreturn]] void work_dir_failed(int error) {
  master_report report = report_of(R_FLAG_DATA, chid);
  report.client_error = error;
  report.flag = STREAM_IDLE;
  child_send(s_sock, report);
  char ignored[CLIENT_ORDER_BYTES];
  receive_order_bytes(l_sock, ignored, TOLD_TO_END_WAIT_MS);
  exit(EXIT_CLIENT_WORK_DIR);
}

// A remote shell that returns only when the whole command ends (srun, the
// exec of a container manager) may end whatever outlives the command's first
// process: such a launcher sets this on the far side, and the client then
// keeps that first process to the end of its phase.
bool stays_in_foreground() {
  const char *value = getenv("VORPEX_CLIENT_FOREGROUND");
  return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}

}  // namespace

void become_client() {
  if (!stays_in_foreground()) {
    // The remote shell returns as the first process ends.
    pid_t pid = fork();
    if (pid != 0) exit(pid < 0 ? EXIT_CLIENT_TOLD_TO_END : 0);
    setsid();
  }
  if (!make_secret(client_secret)) {
    fprintf(stderr, "vorpex: the client cannot read the system's random source: %s\n",
            strerror(errno));
    exit(EXIT_NO_RANDOM_SOURCE);
  }
  master_report join{};
  gethostname(join.client_host, CLIENT_HOST_SIZE);
  join.client_host[CLIENT_HOST_SIZE - 1] = '\0';
  detach_standard_streams();

  int child_port = 0, child_async_port = 0;
  l_sock = start_child_listen(CHILD_LISTEN_PORT, &child_port);
  l_async_sock = start_child_listen(CHILD_ASYNC_LISTEN_PORT, &child_async_port);
  in_addr master{};
  s_sock = start_child_send(controlling_host_name, &master);

  // The master's name slot, which the master does not need back, carries
  // the secret the master's orders must return.
  snprintf(join.controlling_host_name, CLIENT_HOST_SIZE, "%s", client_secret);
  join.command = R_JOIN;
  join.child_port = child_port;
  join.child_async_port = child_async_port;
  join.proto_version = PROTOCOL_VERSION;
  child_send(s_sock, join);

  char first[CLIENT_ORDER_BYTES];
  l_sock = child_attach_master(l_sock, master, client_secret, first);
  // The first order is the master's (it carries the secret): a settings
  // message, or one that tells the client to end before it starts.
  client_order order;
  if (!take_settings_order(first, sizeof first, client_secret, &order))
    exit(told_to_end(order) ? EXIT_CLIENT_TOLD_TO_END : EXIT_BAD_MESSAGE);
  // -+w reaches a client with its settings, not on its command line.
  fill_dedup_source_if_used();
  l_async_sock = child_attach(l_async_sock, master);
  chid = order.client_number;
  if (mfflag) {
    snprintf(stream_file_name, sizeof stream_file_name, "%s", order.file_name);
    filearray[chid] = stream_file_name;
  }
  if (purge) alloc_pbuf();
  if (order.work_dir[0] != '\0' && chdir(order.work_dir) != 0) work_dir_failed(errno);
  start_child_listen_loop();
  if (w_traj_flag) w_traj_size();
  if (r_traj_flag) r_traj_size();
  if (stream_function workload = workload_of(order.test_number)) workload(0);
  close(l_sock);
  close(s_sock);
  exit(0);
}

static master_report ready_report(int64_t client) {
  master_report report = report_of(R_FLAG_DATA, client);
  report.flag = STREAM_READY;
  return report;
}

void tell_master_ready(int64_t client) { child_send(s_sock, ready_report(client)); }

void wait_for_master_go(int64_t client) {
  pollfd order_waiting{l_sock, POLLIN, 0};
  for (;;) {
    int got = poll(&order_waiting, 1, READY_REPEAT_MS);
    if (got > 0) break;
    if (got == 0)
      child_send(s_sock, ready_report(client));
    else if (errno != EINTR)
      break;  // the receive below reports the failure
  }
  client_order order;
  if (!child_receive(l_sock, client_secret, &order)) master_lost();
  if (told_to_end(order)) {
    remove_stream_file();
    exit(EXIT_CLIENT_TOLD_TO_END);
  }
}

void tell_master_stats(int test_number, int64_t client, double throughput, double actual,
                       double cputime, double walltime, char stop, int64_t flag) {
  master_report report = report_of(R_STAT_DATA, client);
  report.test_number = test_number;
  report.stop_value = stop;
  report.throughput = static_cast<float>(throughput);
  report.actual = static_cast<float>(actual);
  report.cputime = static_cast<float>(cputime);
  report.walltime = static_cast<float>(walltime);
  report.flag = flag;
  child_send(s_sock, report);
}

void send_stop() {
  child_send(s_sock, report_of(R_STOP_FLAG, chid));
  client_error = 0;
}

void child_remove_files(int64_t client) {
  char name[MAXNAMESIZE];
  form_stream_name(name, client);
  remove_if_file(name);
}
