/*
 * Seeds and draws from the C library's generator under one mutex, held until the function returns,
 * so in thread mode no other caller of these functions can reseed between srand and its rand.
 */
#include "patterns/std_rand.h"

#include <cstdlib>
#include <mutex>

#include "base/settings.h"
#include "base/stream_host.h"
#include "patterns/patterns.h"

namespace {

std::mutex std_rand_mutex;

}  // namespace

// The mutex is not recursive: in thread mode a caller holding this lock must draw with srand and
// rand directly, since seeded_rand or next_rand would block on it.
std::unique_lock<std::mutex> lock_std_rand() {
  // Stream threads share the C library's one generator.
  if (current_stream_host() == stream_host::thread)
    return std::unique_lock<std::mutex>(std_rand_mutex);
  // Deferred, so the returned lock owns nothing and its destructor unlocks nothing.
  return std::unique_lock<std::mutex>(std_rand_mutex, std::defer_lock);
}

int seeded_rand(unsigned int seed) {
  const auto lock = lock_std_rand();
  srand(seed);
  return rand();
}

int next_rand() {
  const auto lock = lock_std_rand();
  return rand();
}
