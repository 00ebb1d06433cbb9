/*
 * Splits the work on a telemetry line in two: traj_field_count counts runs between blanks, while
 * scan_traj_entry converts numbers after any white space. The two can disagree, as with "0\t4096",
 * which is one field but two numbers.
 */
#include "telemetry/traj_format.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

bool traj_line_skipped(const char *line) { return line[0] == TRAJ_COMMENT || line[0] == '\n'; }

int traj_field_count(const char *line) {
  int fields = 0;
  bool in_field = false;
  for (const char *at = line; *at; at++) {
    const bool separator = *at == TRAJ_FIELD_SEPARATOR;
    if (!separator && !in_field) fields++;
    in_field = !separator;
  }
  return fields == 0 ? 1 : fields;
}

namespace {

// Skips white space; false when the line ends there.
bool skip_space(const char **at) {
  while (isspace(static_cast<unsigned char>(**at))) (*at)++;
  return **at != '\0';
}

bool scan_number(const char **at, long long *value) {
  char *end = nullptr;
  errno = 0;
  *value = strtoll(*at, &end, 10);
  // No digits were found, so the position stays put and the scan stops with the numbers read so
  // far.
  if (end == *at) return false;
  *at = end;
  return true;
}

}  // namespace

int scan_traj_entry(const char *line, int fields, traj_entry *entry) {
  const char *at = line;
  int scanned = 0;
  for (int field = 0; field < fields; field++) {
    if (!skip_space(&at)) return scanned == 0 ? TRAJ_SCAN_NOTHING : scanned;
    long long value;
    if (!scan_number(&at, &value)) return scanned;
    if (field == 0) {
      entry->offset = value;
    } else if (field == 1) {
      entry->size = value;
    } else {
      // Clamped before narrowing: 99999999999 becomes INT_MAX instead of an unrelated int.
      entry->delay_ms = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
    }
    scanned++;
  }
  return scanned;
}

int64_t traj_extent(const traj_entry &entry) {
  int64_t extent;
  // A sum overflows only when both values have the same sign, so the offset's sign tells which
  // limit was passed.
  if (__builtin_add_overflow(entry.offset, entry.size, &extent))
    return entry.offset > 0 ? INT64_MAX : INT64_MIN;
  return extent;
}
