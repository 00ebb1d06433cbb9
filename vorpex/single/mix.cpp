// Test 8: the mixed workload runs only in throughput mode; a single-stream
// row holds nothing for it.
#include "single/single.h"

void mix_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
