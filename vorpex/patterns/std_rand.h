// The lock around the standard generator, for draws beyond seeded_rand.
#pragma once

#include <mutex>

// In thread mode, holds the standard generator for a seeding and the draws
// that belong to it; elsewhere the process has one thread and takes no lock.
std::unique_lock<std::mutex> lock_std_rand();
