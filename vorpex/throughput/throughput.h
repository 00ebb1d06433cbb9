// Throughput mode: the driver, the shared stream status table and barrier,
// the allocator of every large buffer, and the stream workloads.
#pragma once

#include <cstdint>

char *alloc_mem(int64_t size, int shared);   // nullptr on failure
void Poll(int64_t microseconds);
int64_t l_max(int64_t a, int64_t b);
int64_t l_min(int64_t a, int64_t b);
void alloc_pbuf();                           // the purge buffer of -p
int multi_throughput_test(int64_t mint, int64_t maxt);
// The first process's streams, for the interrupt handler: ends every stream.
void kill_streams();
