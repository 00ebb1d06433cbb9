// Cluster mode is not part of this build: these entry points do the local
// thing, so the throughput driver runs its streams on this machine.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cluster/cluster.h"
#include "control/settings.h"

namespace {
constexpr int EXIT_NO_CLUSTER = 1;
}

// Without cluster support no client list is usable: the caller refuses the run.
int get_client_info() {
  printf("Cluster mode is not available in this build.\n");
  return 0;
}

void cleanup_children() {}

void do_speed_check(int client) {
  (void)client;
  printf("The network speed check is not available in this build.\n");
}

void close_speed_check_sockets() {}

int64_t start_child_proc(int test_number, int64_t numrecs64, int64_t reclen) {
  (void)test_number;
  (void)numrecs64;
  (void)reclen;
  return fork();
}

int start_master_listen() { return 0; }
void start_master_listen_loop(int64_t count) { (void)count; }
void tell_children_begin(int64_t client) { (void)client; }
void wait_dist_join() { current_client_number = 0; }
void stop_master_listen(int sock) { (void)sock; }
void cleanup_comm() {}

void become_client() {
  printf("Cluster mode is not available in this build.\n");
  exit(EXIT_NO_CLUSTER);
}

void tell_master_ready(int64_t client) { (void)client; }
void wait_for_master_go(int64_t client) { (void)client; }
void tell_master_stats(int test_number, int64_t client, double throughput, double actual,
                       double cputime, double walltime, char stop, int64_t flag) {
  (void)test_number;
  (void)client;
  (void)throughput;
  (void)actual;
  (void)cputime;
  (void)walltime;
  (void)stop;
  (void)flag;
}
void send_stop() {}
