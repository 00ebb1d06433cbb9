// The stream's side of its host, twin of the launch: the barrier, the stop,
// the result, the end and a failure, each as the stream host has them. A
// process or thread meets the driver in the status table; a cluster client's
// stream also tells its master over the wire (the wire work is the cluster's).
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/stream_host.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "throughput/started_streams.h"
#include "throughput/status_table.h"
#include "throughput/stream_steps.h"

namespace {

bool cluster_client() { return current_stream_host() == stream_host::cluster_client; }
bool thread_stream() { return current_stream_host() == stream_host::thread; }

}  // namespace

void report_client_error() {
  std::atomic_ref<int>(client_error).store(errno, std::memory_order_relaxed);
  if (cluster_client()) send_stop();
}

void wait_for_release(stream &s) {
  // The buffer where it ends up (shift_buffer), as the loop will write it.
  touch_for_writing(s.buf, s.record_bytes);
  note_stream_prepared(s.slot);
  store_stream_flag(s.record, STREAM_READY);
  s.ready = true;
  if (cluster_client()) {
    tell_master_ready(chid);
    wait_for_master_go(chid);
  } else {
    while (load_stream_flag(s.record) != STREAM_GO) Poll(1);
  }
}

void raise_stop_flag() {
  raise_stop();
  if (cluster_client()) send_stop();
}

void report_stream_result(stream &s, int code) {
  if (cluster_client())
    tell_master_stats(code, chid, s.record->throughput, s.record->actual, s.record->cputime,
                      s.record->walltime, stop_value(), STREAM_IDLE);
  store_stream_flag(s.record, STREAM_IDLE);
}

int end_stream(stream &s) {
  free(s.order);
  s.order = nullptr;
  if (cluster_client()) return 0;
  if (thread_stream()) thread_exit();
  exit(0);
}

void fail_stream(stream &s, int status) {
  if (!thread_stream()) exit(status);
  if (!s.ready) {
    free(s.order);
    note_stream_failed(s.slot, status);
    thread_exit();
  }
  // Every stream is past its preparation: no file can appear any more.
  abort_run(status);
}
