// Operand mechanics shared by the option parser: the option scanner, checked
// numbers and size suffixes, bounded name copies and settings lines.
#include "control/option_scan.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "control/control.h"

// A number operand is an optional sign and decimal digits; a size operand may
// end in one unit letter. Anything else, or a value beyond 64 bits, ends the
// run before any I/O with a message that names the option.
static int64_t parse_number(const char *option, const char *text, bool unit_allowed) {
  const char *digits = text + (text[0] == '+' || text[0] == '-');
  const char *rest = digits + strspn(digits, "0123456789");
  const bool unit_ok =
      rest[0] == '\0' || (unit_allowed && rest[1] == '\0' && strchr("kKmMgG", rest[0]));
  if (rest == digits || !unit_ok)
    operand_error("vorpex: %s %s is not a number%s", option, text,
                  unit_allowed ? " (a size may end in k, m or g)" : "");
  errno = 0;
  const long long value = strtoll(text, nullptr, 10);
  if (errno == ERANGE)
    operand_error("vorpex: %s %s is too %s", option, text, value < 0 ? "small" : "large");
  return value;
}

int64_t number_operand(const char *option, const char *text) {
  return parse_number(option, text, false);
}

int int_operand(const char *option, const char *text) {
  const int64_t value = number_operand(option, text);
  if (value > INT_MAX || value < INT_MIN)
    operand_error("vorpex: %s %s is too %s", option, text, value < 0 ? "small" : "large");
  return int(value);
}

[[noreturn]] void operand_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  exit(EXIT_OPERAND_ERROR);
}

void refuse(int status, const char *message) {
  printf("%s\n", message);
  exit(status);
}

static char last_char(const char *text) {
  size_t length = strlen(text);
  return length ? text[length - 1] : '\0';
}

// Every size option treats a negative size as "use the default", so only the
// sign of a negative one matters and it is not scaled.
static int64_t scaled(int64_t value, int64_t factor, int64_t limit, const char *option,
                      const char *text) {
  if (value < 0) return value;
  if (value > limit / factor) operand_error("vorpex: %s %s is too large", option, text);
  return value * factor;
}

int64_t size_in_kb(const char *option, const char *text) {
  const int64_t value = parse_number(option, text, true);
  switch (last_char(text)) {
    case 'm':
    case 'M':
      return scaled(value, 1024, MAX_FILE_KB, option, text);
    case 'g':
    case 'G':
      return scaled(value, 1048576, MAX_FILE_KB, option, text);
    default:
      return scaled(value, 1, MAX_FILE_KB, option, text);
  }
}

int64_t size_in_bytes(const char *option, const char *text) {
  const int64_t value = parse_number(option, text, true);
  switch (last_char(text)) {
    case 'm':
    case 'M':
      return scaled(value, 1048576, INT64_MAX, option, text);
    case 'g':
    case 'G':
      return scaled(value, 1073741824, INT64_MAX, option, text);
    default:
      return scaled(value, 1024, INT64_MAX, option, text);
  }
}

void copy_name(char *dest, size_t capacity, const char *text, const char *what) {
  size_t length = strlen(text);
  if (length >= capacity)
    operand_error("vorpex: %s is too long (%zu characters, at most %zu)", what, length,
                  capacity - 1);
  memcpy(dest, text, length + 1);
}

void set_test_file(const char *name) {
  static constexpr char suffix[] = ".DUMMY";
  copy_name(filename, MAXNAMESIZE - (sizeof suffix - 1), name, "the -f file name");
  size_t length = strlen(filename);
  memcpy(dummyfile[0], filename, length);
  memcpy(dummyfile[0] + length, suffix, sizeof suffix);
}

// A line longer than an entry is cut to 78 characters and keeps its final
// newline; lines beyond the table are replaced by one note in the last entry.
void add_splash(const char *format, ...) {
  if (splash_line >= SPLASH_LINES) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  char *entry = splash[splash_line];
  if (splash_line == SPLASH_LINES - 1) {
    snprintf(entry, SPLASH_WIDTH, "\t(further settings lines omitted)\n");
  } else if (size_t(length) < sizeof line && length < SPLASH_WIDTH) {
    memcpy(entry, line, size_t(length) + 1);
  } else {
    bool ends_with_newline = line[strnlen(line, sizeof line) - 1] == '\n';
    memcpy(entry, line, SPLASH_WIDTH - 2);
    entry[SPLASH_WIDTH - 2] = ends_with_newline ? '\n' : line[SPLASH_WIDTH - 2];
    entry[SPLASH_WIDTH - 1] = '\0';
  }
  splash_line++;
}

// POSIX getopt semantics over our own state, so that options that consume
// further words (-F, the extended values) can move the cursor safely: scanning
// stops at the first word that is not an option or after "--".
int option_index = 1;
const char *option_operand = nullptr;
static int next_char = 0;

int scan_option(int argc, char **argv, const char *letters) {
  option_operand = nullptr;
  if (next_char == 0) {
    if (option_index >= argc) return -1;
    const char *word = argv[option_index];
    if (word[0] != '-' || word[1] == '\0') return -1;
    if (strcmp(word, "--") == 0) {
      option_index++;
      return -1;
    }
    next_char = 1;
  }
  const char *word = argv[option_index];
  char letter = word[next_char++];
  const char *entry = letter == ':' ? nullptr : strchr(letters, letter);
  bool at_end = word[next_char] == '\0';
  if (entry == nullptr) {
    fprintf(stderr, "%s: invalid option -- '%c'\n", argv[0], letter);
    if (at_end) option_index++, next_char = 0;
    return '?';
  }
  if (entry[1] != ':') {
    if (at_end) option_index++, next_char = 0;
    return letter;
  }
  if (!at_end) {
    option_operand = word + next_char;
    option_index++;
  } else if (option_index + 1 < argc) {
    option_operand = argv[option_index + 1];
    option_index += 2;
  } else {
    fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv[0], letter);
    option_index++;
    next_char = 0;
    return '?';
  }
  next_char = 0;
  return letter;
}

void reset_option_scan() {
  option_index = 1;
  next_char = 0;
  option_operand = nullptr;
}
