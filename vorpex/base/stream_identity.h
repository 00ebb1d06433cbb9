// Which stream this process or thread is (runtime state), below every
// subsystem that needs it: the pattern code seeds and checks records with it,
// the throughput engine and a cluster client set it.
#pragma once

#include <cstdint>

// The stream's slot: set by the driver before it forks, by each stream thread
// for itself, and by a cluster client from its master's message; 0 outside
// throughput mode.
inline thread_local int64_t chid = 0;
