#include "clock/clock.h"

double time_so_far() { return 0; }
double time_so_far1() { return 0; }
void get_resolution() {}
double cputime_so_far() { return 0; }
void get_rusage_resolution() {}
double utime_so_far() { return 0; }
double stime_so_far() { return 0; }
double clk_tck() { return 100; }
double cpu_util(double, double) { return 0; }
