// Cluster mode: the client list, the remote start of clients, the channels
// and the master/client protocol of a throughput phase run on other hosts.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>

#include "base/exit_status.h"
#include "base/settings.h"
#include "cluster/secret.h"

// Runtime state of a cluster run, not settings.
inline int master_listen_socket = 0;       // report channel of the current phase
inline int64_t current_client_number = 0;  // clients started in the current phase

// ---- Ports and statuses -----------------------------------------------------
inline constexpr int MASTER_LISTEN_PORT = 20000;       // report channel, master side
inline constexpr int MASTER_SYNC_LOCAL_PORT = 20256;   // master's end of a sync connection
inline constexpr int MASTER_ASYNC_LOCAL_PORT = 20512;  // master's end of an async connection
inline constexpr int CHILD_SEND_LOCAL_PORT = 20768;    // client's end of the report channel
inline constexpr int CHILD_LISTEN_PORT = 21024;        // client's sync listener
inline constexpr int CHILD_ASYNC_LISTEN_PORT = 21280;  // client's async listener
inline constexpr int HIGHEST_PORT = 65535;

// ---- The client file ----------------------------------------------------------
inline constexpr int CLIENT_LINE_SIZE = 200;  // a line of the client file and its zero
inline constexpr int CLIENT_HOST_SIZE = 100;
inline constexpr int CLIENT_PATH_SIZE = 200;
inline constexpr int REMOTE_SHELL_SIZE = 256;

enum client_state : int { CLIENT_NOT_JOINED = 1, CLIENT_STARTING = 2, CLIENT_JOINED = 3 };

struct client_ident {
  char client_name[CLIENT_HOST_SIZE];
  char workdir[CLIENT_PATH_SIZE];
  char execute_path[CLIENT_PATH_SIZE];
  char file_name[CLIENT_PATH_SIZE];
  int state;
  int client_number;
  int child_port;
  int child_async_port;
  char secret[SECRET_TEXT_SIZE];  // the client's, from its join
  int sync_socket;                // -1 until connected
  int async_socket;               // -1 until connected
};

// Runtime state: the entries of the client file with each client's progress.
inline client_ident child_idents[MAXSTREAMS];

enum class client_line { comment, entry, entry_with_file, too_few_fields, field_too_long };

// One line of the client file (without its newline) into the entry; a
// fifth and later field is ignored. The fields of a refused line are what
// was read of them.
client_line scan_client_line(const char *line, client_ident *entry);
int parse_client_line(const char *line, int n);  // 0 for a comment, 1 for an entry
int get_client_info();  // the entries of the client file; ends the process on a bad file
// "RSH" when set, else "rsh"; false when the name does not fit.
bool find_remote_shell(char *dest, size_t capacity);

// The remote shell split into words at blanks and tabs, nothing more (no
// shell, no quoting): RSH="ssh -F cfg" runs ssh with -F and cfg ahead of
// the host name and the rest.
inline constexpr int REMOTE_SHELL_WORDS = 16;
struct remote_shell_words {
  char text[REMOTE_SHELL_SIZE];
  char *word[REMOTE_SHELL_WORDS];
  int count;
};
// nullptr when RSH gives a usable remote shell, else the line that says why not.
const char *find_remote_shell_words(remote_shell_words *shell);
// Runs the remote shell's words followed by `tail` (up to its nullptr), in a
// child that is to become the remote shell.
[[noreturn]] void exec_remote_shell(const remote_shell_words &shell, char *const *tail);
// The command line that starts a client: its program, a silent one-stream
// run and the master's name, with ":port" when the port is not the first.
bool client_command_line(const client_ident &entry, const char *master, int master_port, char *dest,
                         size_t capacity);

// ---- Entry points of the driver and the interrupt handler -----------------
void cleanup_children();  // tells every started client to remove its file and end
void do_speed_check(int client);
void close_speed_check_sockets();

// Starts the master's next stream on the next client of the list: its number
// plus one, once the client has joined and its stream is ready.
int64_t pick_client(int test_number, int64_t record_count, int64_t record_bytes);
// How many clients start at once (VORPEX_PARALLEL_STARTS): the default when
// `text` is nullptr; false unless it is a whole number from 1 to MAXSTREAMS.
inline constexpr int DEFAULT_PARALLEL_STARTS = 32;
bool parallel_starts_from(const char *text, int *bound);

// Master side of a phase.
int start_master_listen();
void start_master_listen_loop(int64_t count);
void tell_children_begin(int64_t client);
void wait_dist_join();
void stop_master_listen(int sock);
void cleanup_comm();

// Client side: the stream's barrier and its reports.
[[noreturn]] void become_client();
void tell_master_ready(int64_t client);
void wait_for_master_go(int64_t client);
void tell_master_stats(int test_number, int64_t client, double throughput, double actual,
                       double cputime, double walltime, char stop, int64_t flag);
void send_stop();
void child_remove_files(int64_t client);

// ---- Channels ----------------------------------------------------------------
// Listening and connecting ends search upwards from their first port; each
// failure ends the process with its status after its message.
struct master_report;
struct client_order;

// Runtime state of the current phase.
inline int master_listen_port = 0;
inline pid_t master_listen_pid = 0;  // the master's listener process of the phase

bool resolve_host(const char *name, in_addr *address);  // IPv4 only
// Descriptors 0 to 2 point at /dev/null, so nothing a client prints can land
// in a socket that took one of their numbers.
void detach_standard_streams();
// The bound port, or 0 when every port from `first_port` up is taken; the
// `passed_over` ports are never taken.
int bind_from(int sock, int first_port, std::span<const int> passed_over = {});
// Master: the connections to a client's listeners; -1 (errno set) when the
// port refuses it or does not answer.
int start_master_send(const char *host, int port, in_addr *address);
int start_master_send_async(in_addr address, int port);
// Writes the whole order; false when the connection is gone. A value that
// does not fit its slot ends the run with a message naming the field.
bool master_send(int sock, const char *host, const client_order &order);
enum class wait_result { report, closed, timeout };
// Waits up to `timeout_ms` for one readable report (its sender's address in
// *from), or for one of the `watched` connections to close (its index in
// *closed). An unreadable datagram is counted as dropped.
wait_result wait_report(int sock, const int *watched, int watched_count, int timeout_ms,
                        master_report *report, in_addr *from, int *closed);
// Client: the listeners, the report channel and the master's connections.
int start_child_listen(int first_port, int *port);
int start_child_send(char *host, in_addr *master);
// Accepts connections from the master's host until one delivers, within a
// few seconds, an order with the client's secret (its bytes in *first); any
// other is closed unheard. The client ends when none has come in a minute.
int child_attach_master(int listen_sock, in_addr master, const char (&secret)[SECRET_TEXT_SIZE],
                        char (&first)[CLIENT_ORDER_BYTES]);
// The first connection from the master's host (its orders are checked as
// they come); the listener is closed.
int child_attach(int listen_sock, in_addr master);
void child_send(int sock, const master_report &report);
// One whole order; false when the stream closes first, or within
// `timeout_ms` (unless negative) no whole order came.
bool receive_order_bytes(int sock, char (&in)[CLIENT_ORDER_BYTES], int timeout_ms);
// One whole order that carries the secret; false when the connection
// closes, or the order is unreadable or lacks the secret.
bool child_receive(int sock, const char (&secret)[SECRET_TEXT_SIZE], client_order *order);
