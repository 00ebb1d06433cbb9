// Every exit status of dentra, named once; the values never change.
#pragma once

inline constexpr int EXIT_USAGE = 1;             // no options at all: the usage text
inline constexpr int EXIT_BAD_OPTION = 1;        // an option value out of range or not a number
inline constexpr int EXIT_OPERATION_FAILED = 1;  // a file system call failed; the tree is removed
inline constexpr int EXIT_REMOUNT_FAILED = 1;    // -U: umount or mount kept failing; tree removed
// An interrupt ends the run with this plus the signal number.
inline constexpr int EXIT_SIGNAL_BASE = 128;
