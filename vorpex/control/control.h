// Run control: start-up, the option parser, the row driver, the automatic
// sweep and the common abort path (its narrow header for the engines is
// base/abort.h).
#pragma once

#include <cstdint>

#include "base/abort.h"
#include "base/exit_status.h"

int vorpex_main(int argc, char **argv);

// The option parser: consumes all options, sets the run settings and the
// settings lines; ends the process on an option error.
void parse_options(int argc, char **argv);
void show_help();
// Appends one settings line (printf format) to the banner table.
void add_splash(const char *format, ...) __attribute__((format(printf, 1, 2)));

void record_command_line(int argc, char **argv);
void begin(int64_t kilos, int64_t reclen);
// The advice a sweep keeps for its end, if its last row had one.
void print_sweep_advice();
// A mapped page that cannot be stored ends the run with EXIT_MAPPED_PAGE_FAULT instead of
// a bus error, and leaves no test or stream file.
void catch_mapped_page_faults();
void find_external_mon(char *start, char *stop);

// Automatic size sweep. sweep_row runs one printed row (begin; tests may
// count the rows instead).
inline void (*sweep_row)(int64_t kilos, int64_t reclen) = begin;
// After parsing: several -s or several -r values make the run a sweep over them.
void sweep_given_sizes();
// The sweep's size lists come from base/size_lists.h.
void auto_test();

// The help lines (ending with an empty entry) and the version listing.
extern const char *const help_text[];
void show_version();
