// Result tables, the row heading, text reports and the throughput report.
#pragma once

#include <cstdint>

inline short current_x = 0;   // next cell within the current row
inline short current_y = 0;   // current row
inline short max_x = 0;       // largest cell index used
inline short max_y = 0;       // largest row index used

void store_value(int64_t value);
void store_times(double walltime, double cputime);
void print_header();
void dump_report(int who);
void dump_times(int who);
void dump_excel();
void dump_cputimes();

void store_dvalue(double value);
int dump_throughput();
void dump_throughput_cpu();
