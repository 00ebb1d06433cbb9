// Wall clock, its measured resolution, and CPU-time accounting.
#pragma once

#include <cstdint>

// Runtime state, measured at start-up by each process; not settings (the
// busy-wait count `delay` that a client takes from its master is one, in
// base/settings.h).
inline double time_res = 0;     // smallest observed step of time_so_far, seconds
inline double cputime_res = 0;  // step of cputime_so_far, seconds (measured with -+u)

double time_so_far();          // wall clock, seconds
double time_so_far1();         // wall clock, microseconds
void get_resolution();         // sets time_res
double cputime_so_far();       // user + system CPU time of the process, seconds; 0 if unknown
void get_rusage_resolution();  // sets cputime_res and the setting delay
double utime_so_far();         // user time, clock ticks
double stime_so_far();         // system time, clock ticks
double clk_tck();              // clock ticks per second
double cpu_util(double cputime, double walltime);  // percent
// CPU time of the calling thread, seconds; 0 if unknown.
double thread_cputime_so_far();

// A counter reading in seconds: whole seconds and the remainder are converted
// apart so that large counts keep every tick.
double counter_seconds(int64_t count, int64_t frequency);
double counter_microseconds(int64_t count, int64_t frequency);
