// The master starts the clients of a phase: a bounded number of remote
// shells at once, each client's join taken as it arrives and matched to a
// started entry of the host it came from, then its connections, its
// settings and its ready report. The remote shells are reaped as they end;
// one that fails before its client is ready ends the run.
#include <poll.h>
#include <signal.h>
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

constexpr int COMMAND_LINE_BYTES = 512;
// A started client detaches at once and joins right after: this long after
// its remote shell ended without a join, it never will.
constexpr double JOIN_GRACE_SECONDS = 30;
// A remote shell that returns only when its client ends gives no such
// sign: a join is awaited this long after the start at the most.
constexpr double JOIN_LIMIT_SECONDS = 120;
// After a lost client, the clients already on their way are awaited this
// long, so that each is told to end rather than left waiting for a master
// that has gone.
constexpr double STARTING_DRAIN_SECONDS = 5;
constexpr double SHELL_SCAN_SECONDS = 0.05;
// A start holds its place among those at once until its client is ready and
// its remote shell has ended; a remote shell that stays until its client
// ends (srun, say) gives its place up this long after the client is ready.
constexpr double SHELL_HOLD_AFTER_READY_SECONDS = 1;
constexpr int SHELL_END_POLL_MS = 5;
// A remote shell that waits for its client (srun) ends with it once the
// client has been told to end; it is ended itself only after this long, since
// ending it first would take the client down before it removed its file.
constexpr double REMOTE_SHELL_END_SECONDS = 5;

enum class start_step { waiting, joining, configured, ready };

struct entry_start {
  start_step step;
  double started_at;
  double shell_ended_at;  // 0 while its remote shell runs
  double ready_at;
  bool holds_place;  // counts against the bound of starts at once
};

entry_start starts[MAXSTREAMS];
client_order orders[MAXSTREAMS];
remote_shell_words shell;

// The remote shell of each entry in this phase, and those of earlier
// phases still running (a remote shell may return only when its client
// ends); 0 once reaped.
pid_t shell_of_entry[MAXSTREAMS];
pid_t earlier_shells[MAXSTREAMS];
bool client_was_ready[MAXSTREAMS];  // the entry's client was ready

int parallel_starts_in_force() {
  int bound = 0;
  const char *text = getenv("VORPEX_PARALLEL_STARTS");
  if (!parallel_starts_from(text, &bound)) {
    printf("vorpex: VORPEX_PARALLEL_STARTS must be a whole number from 1 to %d, not \"%s\"\n",
           MAXSTREAMS, text);
    exit(EXIT_BAD_PARALLEL_STARTS);
  }
  return bound;
}

// The status of a remote shell that has ended (128 + signal when killed),
// or -1 while it runs.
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

// Reaps the entry's remote shell once it has ended (with `stop`, ends it);
// one that fails after its client was ready is reported.
void reap_entry_shell(int64_t n, bool stop) {
  pid_t &pid = shell_of_entry[n];
  // The shells of starting clients are watched by their start.
  if (pid <= 0 || (!stop && !client_was_ready[n])) return;
  if (stop) kill(pid, SIGTERM);
  int status = remote_shell_status(pid, stop);
  if (status < 0) return;
  pid = 0;
  if (status > 0 && !stop && client_was_ready[n])
    printf("\nvorpex: the remote shell of client %lld (%s) ended with status %d\n",
           static_cast<long long>(n), child_idents[n].client_name, status);
}

// A shell of an earlier phase that still runs is kept among the earlier
// ones (with no room left, it is ended).
void keep_earlier_shell(pid_t pid) {
  for (pid_t &kept : earlier_shells) {
    if (kept <= 0) {
      kept = pid;
      return;
    }
  }
  kill(pid, SIGTERM);
  remote_shell_status(pid, true);
}

// Reaps every remote shell that has ended; whether any still runs.
bool remote_shells_left() {
  bool left = false;
  for (pid_t *shells : {shell_of_entry, earlier_shells}) {
    for (int64_t i = 0; i < MAXSTREAMS; i++) {
      pid_t &pid = shells[i];
      if (pid > 0 && remote_shell_status(pid, false) >= 0) pid = 0;
      left = left || pid > 0;
    }
  }
  return left;
}

pid_t shells_owner = 0;

void end_remote_shells_at_exit() {
  if (getpid() == shells_owner) end_remote_shells();
}

void build_order(int64_t n, int test_number, int64_t record_count, int64_t record_bytes) {
  const client_ident &e = child_idents[n];
  client_order &order = orders[n];
  order = client_order{};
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
  // Every value must fit its slot before any client is started for it.
  char probe[CLIENT_ORDER_BYTES];
  const char *bad = nullptr;
  if (!encode_client_order(order, probe, &bad)) {
    printf("\nvorpex: the %s does not fit its place in the settings message for client %lld (%s)\n",
           bad, static_cast<long long>(n), e.client_name);
    cleanup_children();
    exit(EXIT_SETTING_TOO_LONG);
  }
}

void run_remote_shell(int64_t n) {
  client_ident &e = child_idents[n];
  char command_line_text[COMMAND_LINE_BYTES];
  if (!client_command_line(e, controlling_host_name, master_listen_port, command_line_text,
                           sizeof command_line_text)) {
    printf("vorpex: the command line for client %lld (%s) is too long\n", static_cast<long long>(n),
           e.client_name);
    cleanup_children();
    exit(EXIT_SETTING_TOO_LONG);
  }
  if (shell_of_entry[n] > 0) keep_earlier_shell(shell_of_entry[n]);
  shell_of_entry[n] = 0;
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    client_lost(n, "could not be started");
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
  shell_of_entry[n] = pid;
  client_was_ready[n] = false;
  e.state = CLIENT_STARTING;
  starts[n] = {start_step::joining, time_so_far(), 0, 0, true};
}

// The lowest started entry of the sender's host that awaits its join.
int64_t entry_for_join(in_addr from) {
  for (int64_t n = 0; n < MAXSTREAMS; n++)
    if (starts[n].step == start_step::joining && sent_by_entry_host(n, from)) return n;
  return -1;
}

// Whether the connection closes within a moment: a client that ends
// closes both of its connections at once.
bool closes_soon(int sock) {
  constexpr int BOTH_CLOSE_MS = 500;
  pollfd fd = {sock, POLLRDHUP, 0};
  return poll(&fd, 1, BOTH_CLOSE_MS) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A port the client joined with that refuses the master, or does not
// answer: a forged join, or another process took the connection first.
[[noreturn]] void connection_refused(int64_t n, int port) {
  char why[160];
  snprintf(why, sizeof why, "did not take the master's connection on port %d (%s)", port,
           strerror(errno));
  client_lost(n, why, EXIT_CLUSTER_CONNECT);
}

void take_join(int64_t n, const master_report &join) {
  client_ident &e = child_idents[n];
  if (join.proto_version != PROTOCOL_VERSION)
    printf("Client > %s < is not running the same version of Vorpex !!\n", e.client_name);
  // A join without a secret (a client that sends the master's name there)
  // gets its orders with the slot empty.
  take_secret(join.controlling_host_name, e.secret);
  with_secret(&orders[n], n);
  in_addr address{};
  e.child_port = join.child_port;
  e.child_async_port = join.child_async_port;
  e.client_number = static_cast<int>(n);
  e.sync_socket = start_master_send(e.client_name, e.child_port, &address);
  if (e.sync_socket < 0) connection_refused(n, e.child_port);
  e.async_socket = start_master_send_async(address, e.child_async_port);
  if (e.async_socket < 0) connection_refused(n, e.child_async_port);
  if (!master_send(e.sync_socket, e.client_name, orders[n]))
    client_lost(n, "closed its connection before it received its settings");
  e.state = CLIENT_JOINED;
  note_client_joined();
  if (orders[n].test_number != CODE_CLEANUP) may_hold_file[n] = true;
  starts[n].step = start_step::configured;
}

// The status of a starting entry's remote shell the first time it is seen
// ended (reaped, and the time noted when it succeeded), else -1.
int note_starting_shell_end(int64_t n) {
  entry_start &s = starts[n];
  if (s.shell_ended_at != 0 || shell_of_entry[n] <= 0) return -1;
  int status = remote_shell_status(shell_of_entry[n], false);
  if (status >= 0) shell_of_entry[n] = 0;
  if (status == 0) s.shell_ended_at = time_so_far();
  return status;
}

// The remote shells of the clients not yet ready: one that failed ends the
// run, and a client that cannot join any more is lost.
void check_starting_shells() {
  const double now = time_so_far();
  for (int64_t n = 0; n < MAXSTREAMS; n++) {
    entry_start &s = starts[n];
    if (s.step != start_step::joining && s.step != start_step::configured) continue;
    if (int status = note_starting_shell_end(n); status > 0) {
      s.step = start_step::waiting;  // it will not join
      char why[96];
      snprintf(why, sizeof why, "could not be started: the remote shell ended with status %d",
               status);
      client_lost(n, why);
    }
    if (s.step != start_step::joining) continue;
    if ((s.shell_ended_at != 0 && now - s.shell_ended_at > JOIN_GRACE_SECONDS) ||
        now - s.started_at > JOIN_LIMIT_SECONDS) {
      s.step = start_step::waiting;
      char why[CLIENT_HOST_SIZE + HOST_NAME_SIZE + 160];
      snprintf(why, sizeof why,
               "never joined\nvorpex: check that %s resolves the master's name %s as given, or "
               "name the master with -+h by an address the clients can reach",
               child_idents[n].client_name, controlling_host_name);
      client_lost(n, why);
    }
  }
}

// One wait for a report, or for the connection of a configured client to
// close; a join or a ready report moves its entry on. True when a client
// became ready.
bool take_next_report(int timeout_ms) {
  // The client takes its async connection before it is ready: one closed
  // by then was refused because another process took the client's port.
  int watched[MAXSTREAMS], entry_of[MAXSTREAMS], watched_count = 0;
  for (int64_t n = 0; n < MAXSTREAMS && watched_count + 2 <= MAXSTREAMS; n++) {
    if (starts[n].step != start_step::configured) continue;
    entry_of[watched_count] = entry_of[watched_count + 1] = static_cast<int>(n);
    watched[watched_count++] = child_idents[n].sync_socket;
    watched[watched_count++] = child_idents[n].async_socket;
  }
  master_report report;
  in_addr from{};
  int closed = -1;
  wait_result got = wait_report(master_listen_socket, watched, watched_count, timeout_ms, &report,
                                &from, &closed);
  if (got == wait_result::closed) {
    const int n = entry_of[closed];
    if (closed % 2 == 1 && !closes_soon(child_idents[n].sync_socket))
      client_lost(n, "closed the master's async connection: another connection took its place",
                  EXIT_CLUSTER_CONNECT);
    client_lost(n, "ended before its stream was ready");
  }
  if (got != wait_result::report) return false;
  if (report.command == R_JOIN) {
    int64_t n = report_out_of_range(report, num_child) == nullptr ? entry_for_join(from) : -1;
    if (n < 0) {
      count_dropped_datagram();
      return false;
    }
    take_join(n, report);
    return false;
  }
  if (!usable(report, from)) return false;
  const int64_t n = report.client_number;
  const bool ready_report =
      report.command == R_FLAG_DATA && starts[n].step == start_step::configured;
  if (ready_report && report.flag != STREAM_READY && report.client_error != 0) {
    char why[CLIENT_PATH_SIZE + 96];
    snprintf(why, sizeof why, "cannot enter its work directory %s: %s", child_idents[n].workdir,
             strerror(report.client_error));
    client_lost(n, why, EXIT_CLIENT_WORK_DIR);
  }
  note_report_errors(report);
  if (!ready_report) return false;
  post_stream_flag(n, report.flag);
  starts[n].step = start_step::ready;
  starts[n].ready_at = time_so_far();
  client_was_ready[n] = true;
  return true;
}

// Starts the listed entries for the test, until every one is ready.
void start_entries(const int64_t *list, int64_t count, int test_number, int64_t record_count,
                   int64_t record_bytes) {
  // The environment is read once, before the first phase's first start.
  static int bound = 0;
  if (shells_owner == 0) {
    bound = parallel_starts_in_force();
    if (const char *refused = find_remote_shell_words(&shell)) {
      printf("vorpex: %s\n", refused);
      cleanup_children();
      exit(EXIT_SETTING_TOO_LONG);
    }
    shells_owner = getpid();
    atexit(end_remote_shells_at_exit);
  }
  for (entry_start &s : starts) s = {start_step::waiting, 0, 0, 0, false};
  for (int64_t i = 0; i < count; i++) {
    client_ident &e = child_idents[list[i]];
    e.state = CLIENT_NOT_JOINED;
    e.sync_socket = e.async_socket = -1;
    e.secret[0] = '\0';
  }
  for (int64_t i = 0; i < count; i++) build_order(list[i], test_number, record_count, record_bytes);
  // A start holds its place until its client is ready (and its remote shell
  // has ended, for a while), so that a bound of 1 starts the clients
  // strictly one after the other.
  int64_t next = 0, in_flight = 0, ready = 0;
  double scanned_at = 0;
  while (ready < count || in_flight > 0) {
    for (; next < count && in_flight < bound; next++, in_flight++) run_remote_shell(list[next]);
    bool shell_awaited = false;
    const double now = time_so_far();
    for (int64_t i = 0; i < next; i++) {
      const int64_t n = list[i];
      entry_start &s = starts[n];
      if (!s.holds_place || s.step != start_step::ready) continue;
      reap_entry_shell(n, false);
      if (shell_of_entry[n] > 0 && now - s.ready_at < SHELL_HOLD_AFTER_READY_SECONDS) {
        shell_awaited = true;
        continue;
      }
      s.holds_place = false;
      in_flight--;
    }
    if (ready < count || shell_awaited) {
      if (take_next_report(shell_awaited ? SHELL_END_POLL_MS : MASTER_WAIT_STEP_MS)) ready++;
    }
    if (time_so_far() - scanned_at >= SHELL_SCAN_SECONDS) {
      check_starting_shells();
      reap_remote_shells(false);
      scanned_at = time_so_far();
    }
  }
}

}  // namespace

bool parallel_starts_from(const char *text, int *bound) {
  if (text == nullptr) {
    *bound = DEFAULT_PARALLEL_STARTS;
    return true;
  }
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > MAXSTREAMS ||
      !(text[0] >= '0' && text[0] <= '9'))
    return false;
  *bound = static_cast<int>(value);
  return true;
}

void reap_remote_shells(bool stop) {
  for (int64_t n = 0; n < MAXSTREAMS; n++) reap_entry_shell(n, stop);
  for (pid_t &pid : earlier_shells) {
    if (pid <= 0) continue;
    if (stop) kill(pid, SIGTERM);
    if (remote_shell_status(pid, stop) >= 0) pid = 0;
  }
}

void end_remote_shells() {
  reap_remote_shells(false);
  const double began = time_so_far();
  while (remote_shells_left() && time_so_far() - began < REMOTE_SHELL_END_SECONDS)
    usleep(static_cast<useconds_t>(SHELL_SCAN_SECONDS * 1e6));
  reap_remote_shells(true);
}

void tell_starting_clients_to_end() {
  bool any = false;
  for (int64_t n = 0; n < MAXSTREAMS; n++) any = any || starts[n].step == start_step::joining;
  const double began = time_so_far();
  while (any && time_so_far() - began < STARTING_DRAIN_SECONDS) {
    master_report report;
    in_addr from{};
    int closed = -1;
    if (wait_report(master_listen_socket, nullptr, 0, MASTER_WAIT_STEP_MS, &report, &from,
                    &closed) == wait_result::report &&
        report.command == R_JOIN) {
      int64_t n = entry_for_join(from);
      if (n >= 0) {
        starts[n].step = start_step::waiting;
        in_addr address{};
        int sock = start_master_send(child_idents[n].client_name, report.child_port, &address);
        // Its secret is in its join: an order without it is not heard.
        take_secret(report.controlling_host_name, child_idents[n].secret);
        client_order order = command_order(R_DEATH, n);
        if (sock >= 0) {
          master_send(sock, "", order);
          close(sock);
        }
      }
    }
    any = false;
    for (int64_t n = 0; n < MAXSTREAMS; n++) {
      entry_start &s = starts[n];
      if (s.step != start_step::joining) continue;
      // One whose remote shell failed will not join.
      if (note_starting_shell_end(n) > 0) s.step = start_step::waiting;
      any = any || s.step == start_step::joining;
    }
  }
  for (entry_start &s : starts)
    if (s.step == start_step::joining) s.step = start_step::waiting;
}

void clean_idle_clients() {
  if (no_unlink) return;
  int64_t idle[MAXSTREAMS], idle_count = 0;
  for (int64_t n = 0; n < MAXSTREAMS; n++) {
    // A client still starting had its remote shell ended: it is started anew.
    if (!may_hold_file[n] || n == lost_entry || child_idents[n].state == CLIENT_JOINED) continue;
    may_hold_file[n] = false;
    idle[idle_count++] = n;
  }
  if (idle_count == 0) return;
  if (master_listen_socket <= 0) master_listen_socket = start_master_listen();
  start_entries(idle, idle_count, CODE_CLEANUP, numrecs64, reclen);
  for (int64_t i = 0; i < idle_count; i++) {
    client_ident &e = child_idents[idle[i]];
    client_order death = command_order(R_DEATH, idle[i]);
    send_order(e.sync_socket, death);
    send_order(e.async_socket, death);
    e.state = CLIENT_NOT_JOINED;
  }
}

int64_t pick_client(int test_number, int64_t record_count, int64_t record_bytes) {
  // The first call of a phase starts all its clients; each call then gives
  // the next entry, whose client has joined and whose stream is ready. A
  // start can take a while: an interrupt meanwhile finds the entries'
  // states and tells the started ones.
  if (current_client_number == 0) {
    unblock_interrupts();
    phase_test_number = test_number;
    int64_t all[MAXSTREAMS];
    for (int64_t n = 0; n < num_child; n++) all[n] = n;
    start_entries(all, num_child, test_number, record_count, record_bytes);
    block_interrupts();
  }
  return ++current_client_number;
}
