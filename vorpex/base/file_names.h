// The test and stream file names that a run may remove, and the checks that
// keep it from removing anything else. Shared by the abort path, the streams
// and the cluster clients.
#pragma once

#include <cstdint>

// 1 when the name itself is a regular file: a link planted at a test file's
// name is not the program's to remove.
int check_filename(const char *name);
void remove_if_file(const char *name);  // only a regular file at the name; async-signal-safe

// The name of slot's file as the cleanup phase removes it.
void form_stream_name(char *dest, int64_t slot);
