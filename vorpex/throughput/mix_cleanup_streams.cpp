// The mixed workload, which only picks a member per slot, and the removal of
// the stream files in the cleanup phase.
#include "base/settings.h"
#include "base/stream_host.h"
#include "throughput/status_table.h"
#include "throughput/stream_steps.h"

namespace {

constexpr int64_t PERCENT = 100;

bool mix_slot_writes(int64_t slot) {
  if (pct_read != 0) return slot >= num_child * pct_read / PERCENT;
  if (Kplus_flag) return slot + 1 > Kplus_readers;
  return slot % 2 == 1;
}

}  // namespace

int thread_mix_test(int slot_argument) {
  int64_t slot = current_stream_host() == stream_host::thread ? slot_argument : chid;
  if (mix_slot_writes(slot))
    return seq_mix ? thread_write_test(slot_argument) : thread_ranwrite_test(slot_argument);
  return seq_mix ? thread_read_test(slot_argument) : thread_ranread_test(slot_argument);
}

// Removes the slot's own file (never the shared one by another name) before
// the barrier; once released it stops everyone at once.
int thread_cleanup_test(int slot_argument) {
  stream s;
  stream_setup(s, slot_argument, false, false);
  name_stream_file(s, false);
  remove_stream_file(s);
  wait_for_release(s);
  raise_stop_flag();
  report_stream_result(s, CODE_CLEANUP);
  return end_stream(s);
}
