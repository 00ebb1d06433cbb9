// Process and thread primitives of the driver, its record of the started
// streams, and the teardown of a run's streams.
#include "throughput/started_streams.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_names.h"
#include "base/interrupts.h"
#include "base/run_progress.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "platform/status_line.h"
#include "throughput/throughput.h"

namespace {

// How long stopped streams get to end on SIGTERM before SIGKILL, in polls.
constexpr int KILL_GRACE_POLLS = 500;
constexpr int64_t KILL_POLL_MICROSECONDS = 10000;
// How long stream threads get to reach the barrier before the files go.
constexpr int SETTLE_POLLS = 1000;

// Lock-free, so the interrupt handler may read what the driver wrote.
std::atomic<pid_t> stream_pids[MAXSTREAMS];
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<int> stream_failures[MAXSTREAMS];
std::atomic<bool> stream_prepared[MAXSTREAMS];  // past the opening of its files
std::atomic<int64_t> started_streams{0};

struct thread_start {
  stream_function fn;
  int slot;
};
thread_start thread_starts[MAXSTREAMS];

void *run_stream_thread(void *argument) {
  const thread_start *start = static_cast<thread_start *>(argument);
  chid = start->slot;
  start->fn(start->slot);
  return nullptr;
}

int64_t stream_slots() { return l_min(l_max(num_child, 0), MAXSTREAMS); }

}  // namespace

int stream_failure(int64_t slot) { return stream_failures[slot].load(); }

// A stream thread still preparing could create its file after the removal:
// wait, for a bounded time, until each has announced ready or given up.
void settle_stream_threads() {
  int64_t started = l_min(started_streams.load(), MAXSTREAMS);
  for (int poll = 0; poll < SETTLE_POLLS; poll++) {
    bool settled = true;
    for (int64_t slot = 0; slot < started && settled; slot++)
      settled = stream_prepared[slot].load() || stream_failure(slot) != 0;
    if (settled) return;
    Poll(KILL_POLL_MICROSECONDS);
  }
}

void note_stream_prepared(int64_t slot) { stream_prepared[slot].store(true); }

void clear_started_streams() {
  started_streams.store(0);
  for (auto &prepared : stream_prepared) prepared.store(false);
}

void note_stream_started(int64_t slot, pid_t pid) {
  stream_pids[slot].store(pid);
  started_streams.store(slot + 1);
  note_streams_started(slot + 1);
}

void note_stream_reaped(pid_t pid) {
  for (int64_t slot = 0; slot < MAXSTREAMS; slot++) {
    if (stream_pids[slot].load() == pid) {
      stream_pids[slot].store(0);
      return;
    }
  }
}

pid_t running_stream_pid(int64_t slot) { return stream_pids[slot].load(); }

namespace {
char own_stream_file[MAXNAMESIZE];
}  // namespace

void note_own_stream_file(const char *name) {
  block_interrupts();
  snprintf(own_stream_file, sizeof own_stream_file, "%s", name);
  unblock_interrupts();
}

void remove_own_stream_file() {
  if (no_unlink) return;  // -w keeps every stream file
  remove_if_file(own_stream_file);
}

bool is_driver_process() { return getpid() == myid; }

bool driver_gone() { return !is_driver_process() && getppid() != myid; }

void watch_driver() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The driver may have ended before the request above was made.
  if (getppid() != myid) raise(SIGTERM);
}

// -w keeps every stream file, also when the run ends early.
void remove_stream_files() {
  // A cluster master's streams have their files on the clients; the local
  // names may be the user's own (a client file's fourth fields).
  if (no_unlink || current_stream_host() == stream_host::cluster_master) return;
  for (int64_t slot = 0; slot < stream_slots(); slot++) remove_if_file(dummyfile[slot]);
}

// Async-signal-safe: the interrupt handler ends the stream processes too.
void stop_stream_processes() {
  int64_t slots = stream_slots();
  for (int64_t slot = 0; slot < slots; slot++) {
    pid_t pid = stream_pids[slot].load();
    if (pid > 0) kill(pid, SIGTERM);
  }
  for (int poll = 0; poll < KILL_GRACE_POLLS; poll++) {
    bool any_running = false;
    for (int64_t slot = 0; slot < slots; slot++) {
      pid_t pid = stream_pids[slot].load();
      if (pid <= 0) continue;
      pid_t ended = waitpid(pid, nullptr, WNOHANG);
      if (ended == pid || (ended < 0 && errno == ECHILD))
        stream_pids[slot].store(0);
      else
        any_running = true;
    }
    if (!any_running) break;
    Poll(KILL_POLL_MICROSECONDS);
  }
  for (int64_t slot = 0; slot < slots; slot++) {
    pid_t pid = stream_pids[slot].load();
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    stream_pids[slot].store(0);
  }
}

void clear_stream_failures() {
  for (auto &failure : stream_failures) failure.store(0);
}

void note_stream_failed(int64_t slot, int status) { stream_failures[slot].store(status); }

void abort_run(int status) {
  static std::atomic<bool> aborting{false};
  if (aborting.exchange(true)) {
    // Another stream thread is already ending the process.
    for (;;) pause();
  }
  block_interrupts();
  platform::end_status_line();
  kill_streams();
  fflush(nullptr);
  // Stream threads may still be running: leave without process teardown.
  _exit(status);
}

int64_t mythread_create(stream_function fn, int64_t slot) {
  thread_starts[slot] = thread_start{fn, static_cast<int>(slot)};
  // Streams leave interrupts to the driver's thread.
  sigset_t previous;
  block_interrupts(&previous);
  int result = pthread_create(&p_childids[slot], nullptr, run_stream_thread, &thread_starts[slot]);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (result != 0) {
    printf("Thread create failed. Returned %d Errno = %d\n", result, errno);
    return -1;
  }
  return slot;
}

int thread_join(int64_t slot) {
  int result = pthread_join(p_childids[slot], nullptr);
  if (result != 0) printf("Thread join returned error %d\n", errno);
  return 0;
}

void thread_exit() { pthread_exit(nullptr); }

void Kill(int64_t pid, int signal) { kill(static_cast<pid_t>(pid), signal); }
