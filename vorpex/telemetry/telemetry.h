// Offsets, record sizes and compute delays replayed from telemetry files (-X, -Y).
#pragma once

#include <cstdint>
#include <cstdio>

// Runtime state of the open telemetry files; the settings (-X, -Y and the
// file names) are in base/settings.h.
inline int r_traj_items = 0;      // fields per entry of the read file (3: with compute times)
inline int w_traj_items = 0;      // fields per entry of the write file
inline int64_t r_traj_ops = 0;    // entries of the read file
inline int64_t w_traj_ops = 0;    // entries of the write file
inline int64_t r_traj_fsize = 0;  // largest offset + size of the read file, bytes
inline int64_t w_traj_fsize = 0;  // bytes
inline FILE *r_traj_fd = nullptr;
inline FILE *w_traj_fd = nullptr;
inline int64_t r_traj_ops_completed = 0, r_traj_bytes_completed = 0;
inline int64_t w_traj_ops_completed = 0, w_traj_bytes_completed = 0;

// Inspection at start-up. A file that cannot be opened exits with 174 (175 for
// the tests' write stream); a line longer than 199 characters (TRAJ_LINE_CHARS)
// exits with 178 wherever it is met.
void traj_vers();
void r_traj_size();
int64_t w_traj_size();
FILE *open_r_traj();
FILE *open_w_traj();
// The next entry's offset; its size into *size, its delay (seconds) into *delay when given.
int64_t get_traj(FILE *traj_fd, int64_t *size, float *delay_seconds);
