/*
 * Keeps one address per client-file entry and checks a datagram's sender against it. The caller
 * sets an entry's host first, since later checks read that table, and reports each rejected
 * datagram to the counter itself, because a failed check does not count. Two different addresses
 * still match when both belong to this host.
 */
#include "cluster/peers.h"

#include <ifaddrs.h>

#include <cstdio>

#include "base/settings.h"

namespace {

in_addr entry_host[MAXSTREAMS];
int64_t dropped_count = 0;

bool is_loopback(in_addr address) { return (ntohl(address.s_addr) >> 24) == 127; }

constexpr int OWN_ADDRESSES_MAX = 64;
struct own_addresses {
  in_addr address[OWN_ADDRESSES_MAX];
  int count = 0;
};

own_addresses read_own_addresses() {
  own_addresses own{};
  ifaddrs *interfaces = nullptr;
  // On failure the list stays empty, and as the caller keeps it for the whole run, only loopback
  // then counts as this host.
  if (getifaddrs(&interfaces) != 0) return own;
  for (const ifaddrs *i = interfaces; i != nullptr && own.count < OWN_ADDRESSES_MAX;
       i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be tested before its family
    // is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    own.address[own.count++] = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
  }
  freeifaddrs(interfaces);
  return own;
}

}  // namespace

bool is_own_address(in_addr address) {
  // The interfaces are read once: a flood of datagrams costs no system call each.
  static const own_addresses own = read_own_addresses();
  if (is_loopback(address)) return true;
  for (int i = 0; i < own.count; i++)
    if (own.address[i].s_addr == address.s_addr) return true;
  return false;
}

bool same_host(in_addr expected, in_addr from) {
  if (expected.s_addr == from.s_addr) return true;
  return is_own_address(expected) && is_own_address(from);
}

void set_entry_host(int64_t entry, in_addr address) {
  if (entry >= 0 && entry < MAXSTREAMS) entry_host[entry] = address;
}

bool sent_by_entry_host(int64_t entry, in_addr from) {
  return entry >= 0 && entry < MAXSTREAMS && same_host(entry_host[entry], from);
}

void count_dropped_datagram() { dropped_count++; }

void report_dropped_datagrams() {
  if (dropped_count > 0)
    printf("\nvorpex: %lld datagrams were dropped: not from the client they name, or unreadable\n",
           static_cast<long long>(dropped_count));
  // Flushes even when the count is zero.
  fflush(stdout);
  dropped_count = 0;
}

void forget_dropped_datagrams() { dropped_count = 0; }
