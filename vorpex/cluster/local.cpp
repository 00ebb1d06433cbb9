// Cluster mode is not part of this build: these entry points do the local
// thing so that the rest of the program runs unchanged.
#include <cstdio>

#include "cluster/cluster.h"
#include "control/settings.h"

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
