// Where a stream runs: a forked process here, or the next client of the
// list in cluster master mode.
#include <unistd.h>


#include "cluster/cluster.h"

int64_t start_child_proc(int test_number, int64_t numrecs64, int64_t reclen) {
  if (distributed && master_vorpex) return pick_client(test_number, numrecs64, reclen);
  return fork();
}
