// Runs a system utility (umount, mount) with one argument: looked up on PATH
// like a shell would, but started directly, so that no shell ever sees the
// argument and blanks or shell syntax in it are just part of the name.
#pragma once

#include <cstddef>

// The status of a child whose utility could not be run at all.
inline constexpr int UTILITY_EXEC_FAILED = 127;

// True when the utility exited with status 0. Otherwise failure holds what
// happened, as "umount exited with status 32".
bool run_utility(const char *program, const char *argument, char *failure, size_t failure_bytes);
