// Who may speak for a client of the run: the host each entry of the client
// file was started on, matched by the sender's address. A datagram that
// fails the match is dropped and counted; the count is printed once.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// Loopback, or an address of one of this host's interfaces.
bool is_own_address(in_addr address);
// `from` is the host `expected` names; the master's own host is any of its
// addresses (a client on it sends from whichever one routes to the master).
bool same_host(in_addr expected, in_addr from);

// The address of the host entry `entry` is started on (resolved from its
// client file name).
void set_entry_host(int64_t entry, in_addr address);
bool sent_by_entry_host(int64_t entry, in_addr from);

// Datagrams dropped since the last report: from an unexpected sender,
// unreadable or out of range.
void count_dropped_datagram();
// One line with the count, when there is any; the count starts again.
void report_dropped_datagrams();
void forget_dropped_datagrams();
