// The throughput driver: one run per stream count, and in each run the
// phases from the initial write to the removal of the stream files.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "cluster/cluster.h"
#include "control/exit_status.h"
#include "control/settings.h"
#include "patterns/patterns.h"
#include "report/report.h"
#include "single/single.h"
#include "throughput/phases.h"
#include "throughput/status.h"
#include "throughput/streams.h"

namespace {

constexpr unsigned PHASE_PAUSE_SECONDS = 2;
constexpr unsigned CLUSTER_CLEANUP_SECONDS = 1;
constexpr int64_t THREAD_BUFFER_BYTES = MAXBUFFERSIZE;

const phase phases[] = {
    {INITIAL_WRITE, "Write", "Initial write", CODE_WRITE, thread_write_test, EXIT_NO_WRITER_PROCESS,
     EXIT_NO_WRITER_THREAD,
     "\tChildren see throughput for %2lld initial writers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %2lld initial writers \t= %10.2f %s/sec\n"},
    {REWRITE, "Rewrite", "Rewrite", CODE_REWRITE, thread_rwrite_test, EXIT_NO_REWRITER_PROCESS,
     EXIT_NO_REWRITER_THREAD, "\tChildren see throughput for %2lld rewriters \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %2lld rewriters \t= %10.2f %s/sec\n"},
    {READ, "Read", "Read", CODE_READ, thread_read_test, EXIT_NO_READER_PROCESS,
     EXIT_NO_READER_THREAD, "\tChildren see throughput for %2lld readers \t\t= %10.2f %s/sec\n",
     "\tParent sees throughput for %2lld readers \t\t= %10.2f %s/sec\n"},
    {REREAD, "Reread", "Re-read", CODE_REREAD, thread_rread_test, EXIT_NO_REREADER_PROCESS,
     EXIT_NO_REREADER_THREAD, "\tChildren see throughput for %lld re-readers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld re-readers \t= %10.2f %s/sec\n"},
    {BACKWARD_READ, "Revread", "Reverse Read", CODE_BACKWARD_READ, thread_reverse_read_test,
     EXIT_NO_BACKWARD_READER_PROCESS, EXIT_NO_BACKWARD_READER_THREAD,
     "\tChildren see throughput for %lld reverse readers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld reverse readers \t= %10.2f %s/sec\n"},
    {STRIDE_READ, "Strideread", "Stride read", CODE_STRIDE_READ, thread_stride_read_test,
     EXIT_NO_STRIDE_READER_PROCESS, EXIT_NO_STRIDE_READER_THREAD,
     "\tChildren see throughput for %lld stride readers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld stride readers \t= %10.2f %s/sec\n"},
    {RANDOM_READ, "Randread", "Random read", CODE_RANDOM_READ, thread_ranread_test,
     EXIT_NO_RANDOM_STREAM_PROCESS, EXIT_NO_RANDOM_STREAM_THREAD,
     "\tChildren see throughput for %lld random readers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld random readers \t= %10.2f %s/sec\n"},
    {MIXED, "Mixed", "Mixed workload", CODE_MIXED, thread_mix_test, EXIT_NO_RANDOM_STREAM_PROCESS,
     EXIT_NO_RANDOM_STREAM_THREAD,
     "\tChildren see throughput for %lld mixed workload \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld mixed workload \t= %10.2f %s/sec\n"},
    {RANDOM_WRITE, "Randwrite", "Random write", CODE_RANDOM_WRITE, thread_ranwrite_test,
     EXIT_NO_RANDOM_STREAM_PROCESS, EXIT_NO_RANDOM_STREAM_THREAD,
     "\tChildren see throughput for %lld random writers \t= %10.2f %s/sec\n",
     "\tParent sees throughput for %lld random writers \t= %10.2f %s/sec\n"},
    {CLEANUP, nullptr, nullptr, CODE_CLEANUP, thread_cleanup_test, EXIT_NO_REWRITER_PROCESS,
     EXIT_NO_REWRITER_THREAD, nullptr, nullptr},
};

const phase &phase_of(int number) { return phases[number - 1]; }

bool is_cluster_master() { return distributed && master_vorpex; }
bool is_cluster_client() { return distributed && !master_vorpex; }

bool test_selected(int test) { return !include_tflag || (include_mask & (int64_t{1} << test)); }

void set_label(const char *label) {
  snprintf(toutput[toutputindex], TOUTPUT_NAME_SIZE, "%s", label);
}

// The next report line: its name, and a value of 0 for a line not measured.
void next_label(const char *label) {
  toutputindex++;
  set_label(label);
}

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

void start_streams(const phase &p) {
  clear_stream_failures();
  clear_started_streams();
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (use_thread) {
      prepare_thread_buffers(slot);
      childids[slot] = mythread_create(p.workload, slot);
      if (childids[slot] == -1) {
        printf(p.number == INITIAL_WRITE ? "Thread create failed\n" : "\nThread create failed\n");
        abort_run(p.thread_start_status);
      }
      note_stream_started(slot, 0);
      continue;
    }
    chid = slot;
    // The interrupt handler must find every stream process it has to stop.
    block_interrupts();
    int64_t id = start_child_proc(p.cluster_code, numrecs64, reclen);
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
    if (!distributed) note_stream_started(slot, static_cast<pid_t>(id));
    unblock_interrupts();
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
// waiting for ever, so its end is watched for while waiting.
void wait_until_ready() {
  bool watch_processes = !use_thread && !distributed;
  for (int64_t slot = 0; slot < num_child; slot++) {
    child_stats *record = &shmaddr[slot];
    while (load_stream_flag(record) == STREAM_IDLE) {
      if (watch_processes) {
        pid_t pid = running_stream_pid(slot);
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
          note_stream_reaped(pid);
          process_lost(slot, pid, status);
        }
      } else if (use_thread && stream_failure(slot) != 0) {
        thread_lost(slot, stream_failure(slot));
      }
      Poll(1);
    }
  }
}

// The initial write pauses before each release, every other phase after it.
void release_streams(bool pause_before) {
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (pause_before && delay_start != 0) Poll(delay_start);
    store_stream_flag(&shmaddr[slot], STREAM_GO);
    if (is_cluster_master()) tell_children_begin(slot);
    if (!pause_before && delay_start != 0) Poll(delay_start);
  }
}

void wait_for_streams(const char *cluster_heading) {
  if (is_cluster_master()) {
    printf("%s", cluster_heading);
    wait_dist_join();
    return;
  }
  for (int64_t slot = 0; slot < num_child; slot++) {
    if (use_thread) {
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

void begin_cluster_phase() {
  if (!distributed) return;
  use_thread = 0;
  if (master_vorpex)
    master_listen_socket = start_master_listen();
  else
    become_client();
}

void end_cluster_phase(unsigned pause_seconds) {
  if (!is_cluster_master()) return;
  stop_master_listen(master_listen_socket);
  if (pause_seconds) sleep(pause_seconds);
  cleanup_comm();
}

// One measured phase: start, barrier, release, wait, aggregate, pause.
void run_phase(const phase &p) {
  if (p.number == BACKWARD_READ) {
    sync();
    sleep(PHASE_PAUSE_SECONDS);
  }
  if (!is_cluster_client()) start_monitor(p.monitor_name);
  if (p.number >= STRIDE_READ) {
    sync();
    sleep(PHASE_PAUSE_SECONDS);
  }
  if (p.number >= REREAD) clear_stop();
  begin_cluster_phase();
  start_streams(p);

  if (p.number == INITIAL_WRITE) prepage(buffer, reclen);
  if (is_cluster_master()) start_master_listen_loop(num_child);
  wait_until_ready();
  release_streams(p.number == INITIAL_WRITE);
  double start = time_so_far();
  wait_for_streams("\n\tTest running:");
  double total_time = minimum_elapsed(time_so_far() - start - time_res, reclen);

  if (!silent) printf("\n");
  report_phase(p, total_time);

  if (!is_cluster_client()) stop_monitor(p.monitor_name);
  sync();
  sleep(PHASE_PAUSE_SECONDS);
  rest_after_pass();
  if (p.number == INITIAL_WRITE || p.number == REWRITE) clear_stop();
  end_cluster_phase(0);
}

void run_cleanup() {
  sleep(PHASE_PAUSE_SECONDS);
  if (!no_unlink) {
    const phase &p = phase_of(CLEANUP);
    begin_cluster_phase();
    start_streams(p);
    if (is_cluster_master()) start_master_listen_loop(num_child);
    wait_until_ready();
    release_streams(false);
    wait_for_streams("\n\tTest cleanup:");
    for (int64_t slot = 0; slot < num_child; slot++) store_stream_flag(&shmaddr[slot], STREAM_IDLE);
    sync();
    sleep(PHASE_PAUSE_SECONDS);
    end_cluster_phase(CLUSTER_CLEANUP_SECONDS);
  }
  sync();
  if (!silent) printf("\n\n");
}

void obtain_status_table() {
  if (!haveshm) {
    shmaddr = reinterpret_cast<child_stats *>(alloc_mem(SHARED_SEGMENT_BYTES, 1));
    if (shmaddr == nullptr) {
      printf("\nShared memory not working\n");
      exit(EXIT_NO_SHARED_TABLE);
    }
    haveshm = 1;
  }
  // Process mode: the stop byte is the segment's last byte, behind the table.
  stop_flag = use_thread ? &stoptime : reinterpret_cast<char *>(shmaddr) + SHARED_SEGMENT_BYTES - 1;
  child_stat = shmaddr;
  for (int64_t slot = 0; slot < num_child; slot++) {
    child_stats *record = &shmaddr[slot];
    store_stream_flag(record, STREAM_IDLE);
    record->walltime = 0;
    record->cputime = 0;
    record->throughput = 0;
    record->actual = 0;
  }
  clear_stop();
}

// The interrupt handler removes the stream files by these names.
void name_stream_files() {
  block_interrupts();
  for (int64_t slot = 0; slot < num_child; slot++) form_stream_name(dummyfile[slot], slot);
  unblock_interrupts();
}

}  // namespace

void throughput_test() {
  toutputindex = 0;
  set_label(phase_of(INITIAL_WRITE).label);
  obtain_status_table();
  if (!sflag) kilobytes64 = DEFAULT_FILE_KB;
  if (!rflag) reclen = DEFAULT_RECORD_BYTES;
  if (aggflag) kilobytes64 = orig_size / num_child;
  numrecs64 = kilobytes64 * 1024 / reclen;
  buffer = mainbuffer;
  const char *stream_word = use_thread ? "thread" : "process";
  if (!silent) {
    if (w_traj_flag)
      printf("\tEach %s writes a %lld Kbyte file in telemetry controlled records\n", stream_word,
             static_cast<long long>(kilobytes64));
    else
      printf("\tEach %s writes a %lld Kbyte file in %lld Kbyte records\n", stream_word,
             static_cast<long long>(kilobytes64), static_cast<long long>(reclen / 1024));
  }
  myid = getpid();
  name_stream_files();

  bool wrote = test_selected(WRITE_TEST);
  if (wrote) {
    run_phase(phase_of(INITIAL_WRITE));
    toutputindex = 1;
    set_label(phase_of(REWRITE).label);
    if (noretest)
      store_dvalue(0);
    else
      run_phase(phase_of(REWRITE));
  } else {
    store_dvalue(0);
    store_dvalue(0);
    toutputindex = 1;
    set_label(phase_of(REWRITE).label);
  }
  if (test_selected(READ_TEST)) {
    next_label(phase_of(READ).label);
    run_phase(phase_of(READ));
    next_label(phase_of(REREAD).label);
    if (noretest)
      store_dvalue(0);
    else
      run_phase(phase_of(REREAD));
  }
  const struct {
    int phase;
    bool runs;
  } later_phases[] = {
      {BACKWARD_READ, test_selected(REVERSE_TEST)},
      {STRIDE_READ, test_selected(STRIDE_READ_TEST)},
      {RANDOM_READ, test_selected(RANDOM_RW_TEST)},
      {MIXED, test_selected(RANDOM_MIX_TEST)},
      {RANDOM_WRITE,
       !include_tflag || ((include_mask & (int64_t{1} << RANDOM_RW_TEST)) && !no_write)},
  };
  for (const auto &later : later_phases) {
    if (!later.runs) continue;
    next_label(phase_of(later.phase).label);
    run_phase(phase_of(later.phase));
  }
  run_cleanup();
}

int multi_throughput_test(int64_t min_streams, int64_t max_streams) {
  int64_t counts[MAXSTREAMS];
  int64_t runs = 0;
  if (t_count == 0) {
    for (int64_t count = min_streams; count <= max_streams && runs < MAXSTREAMS; count++)
      counts[runs++] = count;
  } else {
    for (int i = 0; i < t_count && runs < MAXSTREAMS; i++) counts[runs++] = t_range[i];
  }
  for (int64_t run = 0; run < runs; run++) {
    num_child = counts[run];
    current_client_number = 0;
    throughput_test();
    current_x = 0;
    current_y++;
  }
  if (Rflag) return dump_throughput();
  return 0;
}
