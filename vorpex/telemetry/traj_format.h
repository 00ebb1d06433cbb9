// The telemetry line: "offset size [delay]\n", decimal fields separated by
// single blanks. Offset and size are signed 64-bit byte counts, the optional
// delay an int in milliseconds. '#' in the first column starts a comment, a
// line that is only a newline is blank; both are skipped.
#pragma once

#include <cstdint>

// A line holds at most this many characters before its newline.
inline constexpr int TRAJ_LINE_CHARS = 199;
// The line, its newline and the terminating NUL.
inline constexpr int TRAJ_LINE_BUFFER = TRAJ_LINE_CHARS + 2;

inline constexpr int TRAJ_FIELDS_WITHOUT_DELAY = 2;
inline constexpr int TRAJ_FIELDS_WITH_DELAY = 3;
// A scan that met the end of the line before its first number.
inline constexpr int TRAJ_SCAN_NOTHING = -1;

inline constexpr char TRAJ_COMMENT = '#';
inline constexpr char TRAJ_FIELD_SEPARATOR = ' ';

static_assert(TRAJ_LINE_BUFFER == 201);

struct traj_entry {
  int64_t offset = 0;  // bytes from the start of the test file
  int64_t size = 0;    // bytes
  int delay_ms = 0;    // compute delay before the transfer
};

// Comments and blank lines are not entries.
bool traj_line_skipped(const char *line);

// Runs of characters other than the blank; the newline belongs to the last
// one (a blank before it makes it a field of its own). A line without any
// field counts as 1.
int traj_field_count(const char *line);

// Reads up to `fields` numbers (2: offset and size; 3: and the delay) from
// the start of the line, each after optional white space, into *entry.
// Returns how many were read, or TRAJ_SCAN_NOTHING when the line ended
// before the first. Numbers too large for their field are clamped.
int scan_traj_entry(const char *line, int fields, traj_entry *entry);

// offset + size, clamped instead of overflowing.
int64_t traj_extent(const traj_entry &entry);
