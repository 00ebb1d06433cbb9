// Telemetry files: inspected once at start-up (version, entry count, the
// file size they need), then replayed entry by entry by the tests.
#include "telemetry/telemetry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/abort.h"
#include "base/exit_status.h"
#include "base/settings.h"
#include "telemetry/traj_format.h"

namespace {

constexpr float MILLISECONDS_PER_SECOND = 1000;

enum class line_read { entry_text, end, too_long };

// One line into `line`; a line longer than TRAJ_LINE_CHARS is refused whole
// rather than replayed in pieces.
line_read read_traj_line(FILE *stream, char (&line)[TRAJ_LINE_BUFFER]) {
  // fgets writes the last byte only when it filled the buffer.
  line[TRAJ_LINE_BUFFER - 1] = 1;
  if (fgets(line, TRAJ_LINE_BUFFER, stream) == nullptr) return line_read::end;
  if (line[TRAJ_LINE_BUFFER - 1] == '\0' && line[TRAJ_LINE_BUFFER - 2] != '\n')
    return line_read::too_long;
  return line_read::entry_text;
}

int name_length(const char *name) { return int(strnlen(name, MAXNAMESIZE)); }

[[noreturn]] void refuse_long_line(const char *name, int line_number) {
  printf("\n\tTelemetry file \"%.*s\": line %d is longer than %d characters.\n", name_length(name),
         name, line_number, TRAJ_LINE_CHARS);
  exit(EXIT_TELEMETRY_INVALID_ENTRY);
}

FILE *open_or_exit(const char *name, const char *side, int status) {
  FILE *stream = fopen(name, "r");
  if (stream == nullptr) {
    printf("Unable to open %s telemetry file \"%.*s\"\n", side, name_length(name), name);
    exit(status);
  }
  return stream;
}

FILE *open_read_file() {
  return open_or_exit(read_traj_filename, "read", EXIT_TELEMETRY_UNUSABLE_FILE);
}
FILE *open_write_file() {
  return open_or_exit(write_traj_filename, "write", EXIT_TELEMETRY_UNUSABLE_FILE);
}

// Field count of the first entry; `items` stays as it was when there is none.
bool first_entry_fields(FILE *stream, const char *name, int *items) {
  char line[TRAJ_LINE_BUFFER];
  for (int line_number = 1;; line_number++) {
    const line_read result = read_traj_line(stream, line);
    if (result == line_read::end) return false;
    if (result == line_read::too_long) refuse_long_line(name, line_number);
    if (traj_line_skipped(line)) continue;
    *items = traj_field_count(line);
    return true;
  }
}

// How each file reports a malformed entry while it is measured.
struct size_scan_messages {
  const char *one_field;    // printf format with the line number; ends through signal_handler
  const char *many_fields;  // printf format with the line number; exits
  int many_fields_status;
};

constexpr size_scan_messages READ_FILE_MESSAGES = {
    "\n\tInvalid read telemetry file entry. Line %d",
    "\n\tInvalid read telemetry file. Line %d\n",
    EXIT_TELEMETRY_INVALID_ENTRY,
};

constexpr size_scan_messages WRITE_FILE_MESSAGES = {
    "\n\tInvalid write telemetry file entry. Line %d\n",
    "\n\tInvalid write telemetry file entry. Line %d\n",
    EXIT_TELEMETRY_UNUSABLE_FILE,
};

// Adds the file's entries to *ops and returns the largest offset + size.
int64_t scan_sizes(FILE *stream, const char *name, const size_scan_messages &messages,
                   int64_t *ops) {
  int64_t largest = 0;
  char line[TRAJ_LINE_BUFFER];
  for (int line_number = 1;; line_number++) {
    const line_read result = read_traj_line(stream, line);
    if (result == line_read::end) break;
    if (result == line_read::too_long) refuse_long_line(name, line_number);
    if (traj_line_skipped(line)) continue;
    const int fields = traj_field_count(line);
    if (fields == 1) {
      printf(messages.one_field, line_number);
      signal_handler(0);
    }
    if (fields > TRAJ_FIELDS_WITH_DELAY) {
      printf(messages.many_fields, line_number);
      exit(messages.many_fields_status);
    }
    traj_entry entry;
    scan_traj_entry(line, fields, &entry);
    const int64_t extent = traj_extent(entry);
    if (extent > largest) largest = extent;
    (*ops)++;
  }
  fclose(stream);
  return largest;
}

[[noreturn]] void early_end() {
  printf("\n\n\tEarly end of telemetry file. Results not accurate.\n");
  signal_handler(0);
}

}  // namespace

void traj_vers() {
  if (r_traj_flag) {
    FILE *stream = open_read_file();
    const bool found = first_entry_fields(stream, read_traj_filename, &r_traj_items);
    fclose(stream);
    if (!found) return;
  }
  if (w_traj_flag) {
    FILE *stream = open_write_file();
    first_entry_fields(stream, write_traj_filename, &w_traj_items);
    fclose(stream);
  }
}

void r_traj_size() {
  r_traj_fsize = scan_sizes(open_read_file(), read_traj_filename, READ_FILE_MESSAGES, &r_traj_ops);
}

int64_t w_traj_size() {
  w_traj_fsize =
      scan_sizes(open_write_file(), write_traj_filename, WRITE_FILE_MESSAGES, &w_traj_ops);
  return w_traj_fsize;
}

FILE *open_r_traj() { return open_read_file(); }

FILE *open_w_traj() {
  return open_or_exit(write_traj_filename, "write", EXIT_TELEMETRY_WRITE_FILE_OPEN);
}

int64_t get_traj(FILE *traj_fd, int64_t *size, float *delay_seconds) {
  char line[TRAJ_LINE_BUFFER];
  for (;;) {
    const line_read result = read_traj_line(traj_fd, line);
    if (result == line_read::end) early_end();
    if (result == line_read::too_long) {
      printf("\n\tTelemetry file line longer than %d characters. > %s <\n", TRAJ_LINE_CHARS, line);
      exit(EXIT_TELEMETRY_INVALID_ENTRY);
    }
    if (!traj_line_skipped(line)) break;
  }
  const int fields = traj_field_count(line);
  if (fields != TRAJ_FIELDS_WITH_DELAY && fields != TRAJ_FIELDS_WITHOUT_DELAY) {
    printf("\n\tInvalid entry in telemetry file. > %s <\n", line);
    exit(EXIT_TELEMETRY_INVALID_ENTRY);
  }
  traj_entry entry;
  const int scanned = scan_traj_entry(line, fields, &entry);
  *size = entry.size;
  // A two-field entry keeps the delay in force.
  if (fields == TRAJ_FIELDS_WITH_DELAY && delay_seconds != nullptr)
    *delay_seconds = float(entry.delay_ms) / MILLISECONDS_PER_SECOND;
  if (scanned == TRAJ_SCAN_NOTHING) early_end();
  return entry.offset;
}
