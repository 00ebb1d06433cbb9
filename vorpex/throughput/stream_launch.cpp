// The streams of a phase on the run's host: started, watched until every one
// is ready, released together, waited for, and stopped when the run ends
// early. Threads and processes run here; a master's streams run on its
// clients (the wire work is the cluster's), and a client is one stream.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/interrupts.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "patterns/patterns.h"
#include "throughput/phases.h"
#include "throughput/started_streams.h"
#include "throughput/status_table.h"

namespace {

constexpr int64_t THREAD_BUFFER_BYTES = MAXBUFFERSIZE;

void prepare_thread_buffers(int64_t slot) {
  if (barray[slot] == nullptr) {
    // Room for the alignment and for the stream's shift, each up to one cache size.
    char *area = alloc_mem(2 * int64_t{cache_size} + THREAD_BUFFER_BYTES, 0);
    if (area == nullptr) {
      perror("Memory allocation failed:");
      exit(EXIT_NO_THREAD_BUFFER);
    }
    barray[slot] = reinterpret_cast<char *>((reinterpret_cast<intptr_t>(area) + cache_size) &
                                            ~(static_cast<intptr_t>(cache_size) - 1));
  }
  // Checking de-duplicatable data builds the expected record aside.
  if (dedup != 0 && dedup_scratch[slot] == nullptr) {
    dedup_scratch[slot] = alloc_mem(MAXBUFFERSIZE, 0);
    if (dedup_scratch[slot] == nullptr) {
      perror("Memory allocation failed:");
      exit(EXIT_NO_THREAD_BUFFER);
    }
  }
}

void start_stream_thread(const phase &p, int64_t slot) {
  prepare_thread_buffers(slot);
  childids[slot] = mythread_create(p.workload, slot);
  if (childids[slot] == -1) {
    printf(p.number == INITIAL_WRITE ? "Thread create failed\n" : "\nThread create failed\n");
    abort_run(p.thread_start_status);
  }
  note_stream_started(slot, 0);
}

void start_stream_process(const phase &p, int64_t slot) {
  chid = slot;
  // The interrupt handler must find every stream process it has to stop.
  block_interrupts();
  pid_t id = fork();
  if (id == 0) {
    watch_driver();
    unblock_interrupts();
    p.workload(static_cast<int>(slot));
    exit(0);
  }
  if (id == -1) {
    unblock_interrupts();
    printf("\nFork failed\n");
    abort_run(p.process_start_status);
  }
  childids[slot] = id;
  note_stream_started(slot, id);
  unblock_interrupts();
}

// The client's number, once it has joined and its stream is ready.
void start_stream_on_client(const phase &p, int64_t slot) {
  chid = slot;
  note_streams_started(slot + 1);
  block_interrupts();
  childids[slot] = pick_client(p.cluster_code, numrecs64, reclen);
  unblock_interrupts();
}

void start_streams(const phase &p) {
  clear_stream_failures();
  clear_started_streams();
  const stream_host host = current_stream_host();
  if (host == stream_host::cluster_master) master_listen_socket = start_master_listen();
  // A client runs the master's one stream in a process of its own.
  if (host == stream_host::cluster_client) become_client();
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (host == stream_host::thread)
      start_stream_thread(p, slot);
    else if (host == stream_host::cluster_master)
      start_stream_on_client(p, slot);
    else
      start_stream_process(p, slot);
  }
}

// A stream that fails after its release must not leave a phase that looks
// measured: its failure ends the run as an abort would, with its status.
void stream_failed_check(pid_t pid, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status)) {
    printf("\nStream process %lld failed, exit status %d.\n", static_cast<long long>(pid),
           WEXITSTATUS(status));
    abort_run(WEXITSTATUS(status));
  }
  printf("\nStream process %lld was ended by signal %d.\n", static_cast<long long>(pid),
         WTERMSIG(status));
  abort_run(EXIT_STREAM_LOST);
}

[[noreturn]] void process_lost(int64_t slot, pid_t pid, int status) {
  int exit_status = EXIT_STREAM_LOST;
  if (WIFEXITED(status)) {
    printf("\nStream %lld (process %lld) ended before it was ready, exit status %d.\n",
           static_cast<long long>(slot), static_cast<long long>(pid), WEXITSTATUS(status));
    if (WEXITSTATUS(status) != 0) exit_status = WEXITSTATUS(status);
  } else {
    printf("\nStream %lld (process %lld) was ended by signal %d before it was ready.\n",
           static_cast<long long>(slot), static_cast<long long>(pid), WTERMSIG(status));
  }
  abort_run(exit_status);
}

[[noreturn]] void thread_lost(int64_t slot, int status) {
  thread_join(slot);
  printf("\nStream %lld ended before it was ready, exit status %d.\n", static_cast<long long>(slot),
         status);
  abort_run(status);
}

// A stream that ends before it announces ready would keep the barrier
// waiting for ever, so its end is watched for while waiting. A master's
// clients are watched by its listener, which it starts first.
void wait_until_ready() {
  const stream_host host = current_stream_host();
  if (host == stream_host::cluster_master) start_master_listen_loop(num_child);
  for (int64_t slot = 0; slot < num_child; slot++) {
    child_stats *record = &shmaddr[slot];
    while (load_stream_flag(record) == STREAM_IDLE) {
      if (host == stream_host::process) {
        pid_t pid = running_stream_pid(slot);
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
          note_stream_reaped(pid);
          process_lost(slot, pid, status);
        }
      } else if (host == stream_host::thread && stream_failure(slot) != 0) {
        thread_lost(slot, stream_failure(slot));
      }
      Poll(1);
    }
    note_streams_ready(slot + 1);
  }
}

// The initial write pauses before each release, every other phase after it.
void release_streams(bool pause_before) {
  const bool on_clients = current_stream_host() == stream_host::cluster_master;
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (pause_before && delay_start != 0) Poll(delay_start);
    store_stream_flag(&shmaddr[slot], STREAM_GO);
    if (on_clients) tell_children_begin(slot);
    if (!pause_before && delay_start != 0) Poll(delay_start);
  }
}

void wait_for_streams(const char *cluster_heading) {
  const stream_host host = current_stream_host();
  if (host == stream_host::cluster_master) {
    printf("%s", cluster_heading);
    wait_dist_join();
    return;
  }
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (host == stream_host::thread) {
      thread_join(childids[slot]);
      continue;
    }
    int status = 0;
    pid_t pid;
    do {
      pid = wait(&status);
    } while (pid < 0 && errno == EINTR);
    if (pid < 0) break;
    note_stream_reaped(pid);
    stream_failed_check(pid, status);
  }
}

}  // namespace

double run_streams(const phase &p) {
  start_streams(p);
  // The driver's own buffer, which the initial writers' data comes from.
  if (p.number == INITIAL_WRITE) prepage(buffer, reclen);
  wait_until_ready();
  release_streams(p.number == INITIAL_WRITE);
  double start = time_so_far();
  note_streams_released(start);
  wait_for_streams(p.number == CLEANUP ? "\n\tTest cleanup:" : "\n\tTest running:");
  return time_so_far() - start;
}

void end_streams_phase(unsigned cluster_pause_seconds) {
  if (current_stream_host() != stream_host::cluster_master) return;
  stop_master_listen(master_listen_socket);
  if (cluster_pause_seconds) sleep(cluster_pause_seconds);
  cleanup_comm();
}

// Runs in the interrupt handler too: only async-signal-safe calls.
void kill_streams() {
  switch (current_stream_host()) {
    case stream_host::thread:
      // Stream threads end with the process; they are only given time to settle.
      settle_stream_threads();
      break;
    case stream_host::process:
      stop_stream_processes();
      break;
    case stream_host::cluster_master:  // cleanup_children tells the clients
    case stream_host::cluster_client:  // this process is the stream
      break;
  }
  // A stream that had not yet opened its file when the names were removed
  // may have created it since.
  remove_stream_files();
}
