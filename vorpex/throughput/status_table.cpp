// The places of the status table and the stop flag, which follow from the
// run's stream host.
#include "throughput/status_table.h"

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "throughput/throughput.h"

void place_status_table() {
  if (!haveshm) {
    shmaddr = reinterpret_cast<child_stats *>(alloc_mem(SHARED_SEGMENT_BYTES, 1));
    if (shmaddr == nullptr) {
      printf("\nShared memory not working\n");
      exit(EXIT_NO_SHARED_TABLE);
    }
    haveshm = 1;
  }
  // Outside thread mode the stop byte is the segment's last byte, behind the
  // table, where stream processes and a master's listener see it.
  stop_flag = current_stream_host() == stream_host::thread
                  ? &stoptime
                  : reinterpret_cast<char *>(shmaddr) + SHARED_SEGMENT_BYTES - 1;
  child_stat = shmaddr;
  for (int64_t slot = 0; slot < num_child; slot++) {
    child_stats *record = &shmaddr[slot];
    store_stream_flag(record, STREAM_IDLE);
    record->walltime = 0;
    record->cputime = 0;
    record->throughput = 0;
    record->actual = 0;
    publish_records(&progress_counts()[slot].records, 0);
  }
  progress.counts.store(progress_counts());
  clear_stop();
}
