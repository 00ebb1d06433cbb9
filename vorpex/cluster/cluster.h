// Cluster mode: client list, remote start, the master/client protocol and
// the network speed check.
#pragma once

#include <cstdint>

inline int master_listen_socket = 0;       // report channel of the current phase
inline int64_t current_client_number = 0;  // clients started in the current phase

int get_client_info();    // entries of the client file, < 1 on failure
void cleanup_children();  // tells every started client to end
void do_speed_check(int client);
void close_speed_check_sockets();

// Starts one stream: a forked process here (0 in the new process, its id in
// the driver, -1 on failure), or the next client in cluster master mode.
int64_t start_child_proc(int test_number, int64_t numrecs64, int64_t reclen);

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
