// Where a stream runs: a forked process here, or the next client of the
// list in cluster master mode.
#include <unistd.h>


#include "cluster/cluster.h"

int64_t start_child_proc(int test_number, int64_t record_count, int64_t record_bytes) {
  if (distributed && master_vorpex) return pick_client(test_number, record_count, record_bytes);
  return fork();
}
