// What the master's start of a phase and the rest of its phase share.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "base/exit_status.h"
#include "cluster/wire.h"

inline constexpr int MASTER_WAIT_STEP_MS = 500;

// Prints what became of client n, tells every started client to end and
// ends the run with `status`.
[[noreturn]] void client_lost(int64_t n, const char *what, int status = EXIT_CLIENT_LOST);
void note_report_errors(const master_report &report);
// A report the master may act on, or false (the datagram is dropped and
// counted): its values in range, a join from the host of the entry being
// started, any other report from the host of the client it names.
bool usable(const master_report &report, in_addr from, int64_t joining);
// Reaps the remote shells that have ended, reporting one that failed after
// its client was ready; with `stop`, ends the others first.
void reap_remote_shells(bool stop);
// Awaits, for a few seconds at the most, the joins of the clients whose
// start is under way, and tells each to end.
void tell_starting_clients_to_end();
