// The common abort path: interrupts, and fatal I/O errors of the tests.
#include "base/abort.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "cluster/cluster.h"
#include "control/control.h"
#include "control/run_flow.h"
#include "platform/status_line.h"
#include "report/report.h"
#include "telemetry/telemetry.h"
#include "throughput/started_streams.h"
#include "throughput/throughput.h"

[[noreturn]] static void die_of(int sig) {
  signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(sig);
  _exit(EXIT_SIGNAL_BASE + sig);
}

// A store into a mapped file whose page the file system cannot hold (it is
// full, or failing) faults; the fault ends the run as a failed write does,
// with the stream files or the test file removed.
static void mapped_page_fault(int sig, siginfo_t *info, void *) {
  if (info->si_code != BUS_ADRERR) die_of(sig);
  static const char message[] =
      "\nError writing a mapped page: the file system cannot hold the file "
      "(full or failing).\n";
  // Stream threads may fault together: one report.
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (!reported.test_and_set()) {
    platform::erase_status_line();
    ssize_t ignored = write(STDOUT_FILENO, message, sizeof message - 1);
    (void)ignored;
  }
  if (trflag && (current_stream_host() == stream_host::thread || is_driver_process()))
    abort_run(EXIT_MAPPED_PAGE_FAULT);
  if (trflag) {
    remove_own_stream_file();
  } else if (!no_unlink) {
    remove_if_file(filename);
  }
  _exit(EXIT_MAPPED_PAGE_FAULT);
}

void catch_mapped_page_faults() {
  struct sigaction action {};
  action.sa_sigaction = mapped_page_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// sig is the signal that ends the run, 0 on an abort. A failed write is no
// interrupt: its clean-up prints no interrupt line.
[[noreturn]] static void end_run(int sig, int status, bool say_interrupted) {
  platform::end_status_line();
  if (current_stream_host() == stream_host::cluster_master) cleanup_children();
  if (is_driver_process()) {
    if (!silent && say_interrupted) printf("\nvorpex: interrupted\n\n");
    // A throughput run never makes the single-stream test file, which may be
    // the user's; kill_streams removes its stream files.
    if (!no_unlink && !trflag) remove_if_file(filename);
    if (Rflag) {
      if (trflag)
        dump_throughput();
      else
        dump_excel();
    }
    if (!silent) printf("exiting vorpex\n\n");
    print_timer_resolution_note();
    if (trflag) kill_streams();
    close_telemetry_files();
  }
  close_speed_check_sockets();
  if (!is_driver_process()) {
    // A stream process that aborts on an I/O error must not look like a stream
    // that finished: the driver ends the run with this status.
    if (sig == 0) exit(EXIT_STREAM_ABORTED);
    // Nor may one ended by a signal: it dies of the signal, which the driver
    // sees. Without a driver nobody else removes its file.
    if (driver_gone()) remove_own_stream_file();
    die_of(sig);
  }
  // An interrupted run must not look complete to the shell that started it:
  // after its clean-up and reports it ends by the signal.
  if (sig != 0) {
    fflush(nullptr);
    die_of(sig);
  }
  exit(status);
}

void signal_handler(int sig) { end_run(sig, 0, true); }

void abort_failed_write() { end_run(0, EXIT_SINGLE_WRITE_FAILED, false); }
