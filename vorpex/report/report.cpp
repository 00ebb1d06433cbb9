/*
 * Moves current_x on by one for each value and drops the value; times are ignored and the reports
 * print nothing.
 */
#include "report/report.h"

void store_value(int64_t) { ++current_x; }
void store_times(double, double) {}
void print_header() {}
void dump_report(int) {}
void dump_times(int) {}
void dump_excel() {}
void dump_cputimes() {}
void store_dvalue(double) { ++current_x; }
int dump_throughput() { return 0; }
void dump_throughput_cpu() {}
