// Blocking and unblocking the interrupts for the calling thread.
#include "base/interrupts.h"

#include <pthread.h>

namespace {

void interrupt_mask(int how, sigset_t *previous) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(how, &set, previous);
}

}  // namespace

void block_interrupts(sigset_t *previous) { interrupt_mask(SIG_BLOCK, previous); }

void unblock_interrupts() { interrupt_mask(SIG_UNBLOCK, nullptr); }
