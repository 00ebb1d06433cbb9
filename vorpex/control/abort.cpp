// The common abort path: interrupts, and fatal I/O errors of the tests.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "cluster/cluster.h"
#include "control/control.h"
#include "control/run_flow.h"
#include "control/settings.h"
#include "report/report.h"
#include "telemetry/telemetry.h"
#include "throughput/throughput.h"

int check_filename(const char *name) {
  struct stat info;
  if (name == nullptr || name[0] == '\0') return 0;
  if (stat(name, &info) != 0) return 0;
  return S_ISREG(info.st_mode) ? 1 : 0;
}

// Exit status of a stream process that ended through the abort path.
static constexpr int STREAM_ABORT_STATUS = 3;

static void remove_if_file(const char *name) {
  if (check_filename(name)) unlink(name);
}

void signal_handler(int sig) {
  if (distributed && master_vorpex) cleanup_children();
  if (getpid() == myid) {
    if (!silent) printf("\nvorpex: interrupted\n\n");
    if (!no_unlink) remove_if_file(filename);
    // Stream files go whatever -w says: an interrupted phase leaves partial files.
    // A cluster master's streams have their files on the clients.
    if (!distributed) {
      for (int64_t i = 1; i < num_child && i < MAXSTREAMS; i++) remove_if_file(dummyfile[i]);
      if (!no_unlink) remove_if_file(dummyfile[0]);
    }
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
  // A stream process that aborts on an I/O error must not look like a stream
  // that finished: the driver ends the run with this status.
  if (sig == 0 && getpid() != myid) exit(STREAM_ABORT_STATUS);
  exit(0);
}
