// What the master's start of a phase and the rest of its phase share.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "base/exit_status.h"
#include "base/settings.h"
#include "cluster/wire.h"

inline constexpr int MASTER_WAIT_STEP_MS = 500;

// Entries whose client made or kept a stream file since the last clean-up
// phase; the test of the phase; the entry given up on, which is not
// started again to clean up.
inline bool may_hold_file[MAXSTREAMS];
inline int phase_test_number = 0;
inline int64_t lost_entry = -1;

void send_order(int sock, const client_order &order);  // nothing when not connected
// Every order carries the secret of the client it goes to.
void with_secret(client_order *order, int64_t client);
client_order command_order(int command, int64_t client);

// Prints what became of client n, tells every started client to end and
// ends the run with `status`.
[[noreturn]] void client_lost(int64_t n, const char *what, int status = EXIT_CLIENT_LOST);
void note_report_errors(const master_report &report);
// A report the master may act on, or false (the datagram is dropped and
// counted): its values in range, not a join (joins are matched to their
// started entry apart), from the host of the client it names.
bool usable(const master_report &report, in_addr from);
// Reaps the remote shells that have ended, reporting one that failed after
// its client was ready; with `stop`, ends the others first.
void reap_remote_shells(bool stop);
// Awaits the remote shells for a few seconds (one that waits for its client
// ends with it), then ends those left. Also at the master's exit.
void end_remote_shells();
// Awaits, for a few seconds at the most, the joins of the clients whose
// start is under way, and tells each to end.
void tell_starting_clients_to_end();
// Entries whose client is not running but whose file an earlier phase may
// have left: each runs the clean-up workload, which removes the file
// before its barrier, and is then told to end.
void clean_idle_clients();
