// The throughput driver: one run per stream count, and in each run the
// phases from the initial write to the removal of the stream files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/interrupts.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "clock/clock.h"
#include "report/report.h"
#include "single/single.h"
#include "throughput/phases.h"
#include "throughput/started_streams.h"
#include "throughput/status_table.h"

namespace {

constexpr unsigned PHASE_PAUSE_SECONDS = 2;
constexpr unsigned CLUSTER_CLEANUP_SECONDS = 1;
constexpr int MONITOR_COMMAND_SIZE = 256;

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

bool test_selected(int test) { return !include_tflag || (include_mask & (int64_t{1} << test)); }

void set_label(const char *label) {
  snprintf(toutput[toutputindex], TOUTPUT_NAME_SIZE, "%s", label);
}

// The next report line: its name, and a value of 0 for a line not measured.
void next_label(const char *label) {
  toutputindex++;
  set_label(label);
}

// Builds "<command> <name><suffix>" and runs it; a command that does not fit
// is not run at all, since a cut command line could do something else.
void run_monitor(const char *command, const char *name, const char *background_suffix) {
  if (command[0] == '\0') return;
  char line[MONITOR_COMMAND_SIZE];
  int length =
      snprintf(line, sizeof line, "%s %s%s", command, name, imon_sync ? "" : background_suffix);
  if (length < 0 || length >= MONITOR_COMMAND_SIZE) {
    printf("Monitor command for %s is too long to run.\n", name);
    return;
  }
  int ignored = system(line);
  (void)ignored;
}

// One measured phase: the streams' run, the aggregate, the pause.
void run_phase(const phase &p) {
  // A client leaves the monitor commands to its master.
  const bool runs_monitor = current_stream_host() != stream_host::cluster_client;
  note_phase(p.label, current_stream_host() == stream_host::cluster_master, num_child, reclen,
             numrecs64);
  if (p.number == BACKWARD_READ) {
    sync();
    sleep(PHASE_PAUSE_SECONDS);
  }
  if (runs_monitor) start_monitor(p.monitor_name);
  if (p.number >= STRIDE_READ) {
    sync();
    sleep(PHASE_PAUSE_SECONDS);
  }
  if (p.number >= REREAD) clear_stop();
  double total_time = minimum_elapsed(run_streams(p) - time_res, reclen);

  note_idle();
  if (!silent) printf("\n");
  report_phase(p, total_time);

  if (runs_monitor) stop_monitor(p.monitor_name);
  sync();
  sleep(PHASE_PAUSE_SECONDS);
  rest_after_pass();
  if (p.number == INITIAL_WRITE || p.number == REWRITE) clear_stop();
  end_streams_phase(0);
}

void run_cleanup() {
  sleep(PHASE_PAUSE_SECONDS);
  if (!no_unlink) {
    run_streams(phase_of(CLEANUP));
    for (int64_t slot = 0; slot < num_child; slot++) store_stream_flag(&shmaddr[slot], STREAM_IDLE);
    sync();
    sleep(PHASE_PAUSE_SECONDS);
    end_streams_phase(CLUSTER_CLEANUP_SECONDS);
  }
  sync();
  if (!silent) printf("\n\n");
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
  place_status_table();
  if (!sflag) kilobytes64 = DEFAULT_FILE_KB;
  if (!rflag) reclen = DEFAULT_RECORD_BYTES;
  if (aggflag) kilobytes64 = orig_size / num_child;
  numrecs64 = kilobytes64 * 1024 / reclen;
  buffer = mainbuffer;
  // The word of -T, as the start-up lines print it.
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
    throughput_test();
    current_x = 0;
    current_y++;
  }
  if (Rflag) return dump_throughput();
  return 0;
}

void start_monitor(const char *name) { run_monitor(imon_start, name, "&"); }

void stop_monitor(const char *name) { run_monitor(imon_stop, name, " &"); }

stream_function workload_of(int test_number) {
  for (const phase &p : phases)
    if (p.cluster_code == test_number) return p.workload;
  return nullptr;
}
