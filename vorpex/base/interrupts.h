// SIGINT and SIGTERM held back while a step must not be seen half done
// (interrupt and fork bookkeeping, the start of a stream thread).
#pragma once

#include <signal.h>

// Blocks both for the calling thread; `previous`, when given, receives the
// mask before.
void block_interrupts(sigset_t *previous = nullptr);
void unblock_interrupts();
