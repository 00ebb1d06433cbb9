// The network speed check between the master and each client.
#pragma once

#include <cstdint>

#include "base/exit_status.h"

// Ports: each side that listens, and each fixed local end, searches upwards
// from its first port; the master always connects to the client's first.
inline constexpr int SP_CHILD_LISTEN_PORT = 31000;    // the client takes the master's data
inline constexpr int SP_CHILD_ESEND_PORT = 31010;     // local end of the client's connections
inline constexpr int SP_MASTER_LISTEN_PORT = 31020;   // the master takes the client's data
inline constexpr int SP_MASTER_ESEND_PORT = 31030;    // local end of the master's connection
inline constexpr int SP_MASTER_RESULTS_PORT = 31040;  // the master takes each result record

inline constexpr int SP_RECEIVE_BUFFER = 65536;
inline constexpr int SP_LISTEN_BACKLOG = 10;
inline constexpr int SP_CONNECT_ATTEMPTS = 301;  // one second apart
inline constexpr int SP_WAIT_STEP_MS = 1000;
inline constexpr int SP_IDLE_SECONDS = 300;  // a transfer without a byte this long is lost
// A client waits at most this long for its master (a connection, a byte).
inline constexpr int SP_CLIENT_WAIT_SECONDS = 60;
// A remote shell ended this long ago without its client connecting: the
// client never started (as in a cluster run's join).
inline constexpr double SP_START_GRACE_SECONDS = 30;
// A client that has ended has made its last connection this long before.
inline constexpr double SP_END_GRACE_SECONDS = 3;

// Transfers of `msize` bytes in `kilobytes`: 0 for a record above the file.
int64_t speed_transfer_count(int msize, int kilobytes);
// A rate over a clock that did not advance is 0, not infinite.
double kilobytes_per_second(int64_t kilobytes, double seconds);
// One check: the client role with `client` set, else the master's with the
// client `host` whose program is `location`.
void speed_main(const char *host, const char *location, int64_t msize, int64_t kilobytes,
                int client);
