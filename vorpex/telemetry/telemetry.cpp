#include "telemetry/telemetry.h"

void traj_vers() {}
void r_traj_size() {}
int64_t w_traj_size() { return 0; }
FILE *open_r_traj() { return nullptr; }
FILE *open_w_traj() { return nullptr; }
int64_t get_traj(FILE *, int64_t *, float *) { return 0; }
