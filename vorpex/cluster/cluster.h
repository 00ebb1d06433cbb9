// Cluster mode: client list, remote start, the master/client protocol and
// the network speed check.
#pragma once

#include <cstdint>

int get_client_info();                    // entries of the client file, < 1 on failure
void cleanup_children();                  // tells every started client to end
void do_speed_check(int client);
void close_speed_check_sockets();
