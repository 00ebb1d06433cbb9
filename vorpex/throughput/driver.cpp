// The throughput driver: one run per stream count, phase by phase.
#include <cstdio>

#include "control/settings.h"
#include "throughput/throughput.h"

int multi_throughput_test(int64_t mint, int64_t maxt) {
  (void)mint;
  (void)maxt;
  printf("Throughput mode is not available yet.\n");
  return 0;
}

void kill_streams() {}
