// The allocator of every large buffer, the pause primitive and the small
// integer helpers shared by the whole program.
#pragma once

#include <cstdint>

// Private memory, or with `shared` a mapping that the run's stream processes
// and its driver both see (threads share their process's memory anyway);
// nullptr on failure.
char *alloc_mem(int64_t size, int shared);
void alloc_pbuf();  // the purge buffer of -p
void Poll(int64_t microseconds);
// Writes one byte of every page of the area, keeping its contents: a forked
// stream then takes its copy-on-write faults here instead of in its timed loop.
void touch_for_writing(char *area, int64_t bytes);
int64_t l_max(int64_t a, int64_t b);
int64_t l_min(int64_t a, int64_t b);
