// The run settings, the command line, the usage text and the version box.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dentra.h"
#include "exit_status.h"

namespace dentra {

char thedir[thedir_bytes] = ".";
int dirlen = 0;
int sz = 1;
char* mbuffer = nullptr;
int x = 0;
int lower = 0, upper = 0;
int range = 0;
int best = 0, worst = 0;
int excel = 0;
int verbose = 0;
const char* mountname = nullptr;
const char* version = "        $Revision: 1.53 $";

namespace {

constexpr const char* option_letters = "bd:ef:hl:s:tu:U:vw";
constexpr int64_t kilobyte = 1024;
constexpr int64_t megabyte = 1048576;
// Digits beyond this stop counting: the value is already out of every bound, and
// even a megabyte suffix on it stays inside 64 bits.
constexpr int64_t number_cap = int64_t(1) << 40;
constexpr int quoted_bytes = 80;  // outside text shown in a message

std::string absolute_mountname;  // storage behind mountname

const char* const usage_lines[] = {
    "     dentra [-f X ]|[-l # -u #] [-s Y] [-e] [-b] [-w] [-d <dir>] [-t] [-v] [-h]",
    "",
    "     -f #      Force factor. X^3 files will be created and removed.",
    "     -l #      Lower limit on the value of the Force factor.",
    "     -u #      Upper limit on the value of the Force factor.",
    "     -s #      Optional. Sets filesize for the create/write. May use suffix 'K' or 'M'.",
    "     -e        Excel importable format.",
    "     -b        Output best case results.",
    "     -w        Output worst case results.",
    "     -d <dir>  Specify starting directory.",
    "     -U <dir>  Mount point to remount between tests.",
    "     -t        Verbose output option.",
    "     -v        Version information.",
    "     -h        Help text.",
    "",
    "     The structure of the file tree is:",
    "     X number of Level 1 directories, with X number of",
    "     level 2 directories, with X number of files in each",
    "     of the level 2 directories.",
    "",
    "     Example:  dentra 2",
    "",
    "             dir_1                        dir_2",
    "            /     \\                      /     \\ ",
    "      sdir_1       sdir_2          sdir_1       sdir_2",
    "      /     \\     /     \\          /     \\      /     \\ ",
    "   file_1 file_2 file_1 file_2   file_1 file_2 file_1 file_2",
    "",
    "   Each file will be created, and then Y bytes is written to the file.",
    "",
};

// Bounded printing of outside text in messages.
void print_quoted(const char* text) {
  printf("%.*s%s", quoted_bytes, text,
         strnlen(text, quoted_bytes + 1) > size_t(quoted_bytes) ? "..." : "");
}

[[noreturn]] void reject(const char* what, const char* text, int64_t limit, const char* unit) {
  printf("%s: ", what);
  print_quoted(text);
  printf(" (at most %lld%s)\n", (long long)limit, unit);
  exit(EXIT_BAD_OPTION);
}

// A value that is not a number would otherwise run a benchmark nobody asked for.
[[noreturn]] void reject_number(char option, const char* text, const char* form) {
  printf("Not a number for -%c: ", option);
  print_quoted(text);
  printf(" (%s)\n", form);
  exit(EXIT_BAD_OPTION);
}

// An optional sign and decimal digits, then at most one of the unit letters;
// anything else is refused. Saturates at +-number_cap instead of overflowing.
int64_t number_value(char option, const char* text, const char* units, const char* form,
                     char* unit) {
  const char* at = text;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  if (!isdigit((unsigned char)*at)) reject_number(option, text, form);
  int64_t value = 0;
  for (; isdigit((unsigned char)*at); ++at) {
    value = value * 10 + (*at - '0');
    if (value > number_cap) value = number_cap;
  }
  *unit = *at;
  if (*at != '\0' && (strchr(units, *at) == nullptr || at[1] != '\0'))
    reject_number(option, text, form);
  return negative ? -value : value;
}

// -f, -l, -u: a negative value means 1.
int force_factor_value(char option, const char* text) {
  char unit;
  int64_t value = number_value(option, text, "", "a whole number", &unit);
  if (value < 0) return 1;
  if (value > max_force_factor) reject("Force factor too large", text, max_force_factor, "");
  return int(value);
}

// -s: bytes, with an optional K or M suffix; a negative size means 1, 0 stays 0.
int file_size_value(const char* text) {
  char unit;
  int64_t value =
      number_value('s', text, "kKmM", "a whole number of bytes, K or M after it", &unit);
  if (unit == 'k' || unit == 'K') value *= kilobyte;
  if (unit == 'm' || unit == 'M') value *= megabyte;
  if (value < 0) return 1;
  if (value > max_file_bytes) reject("File size too large", text, max_file_bytes, " bytes");
  return int(value);
}

// -d: one trailing slash goes, except from "/" itself, which would leave no name.
void set_starting_directory(const char* text) {
  size_t length = strnlen(text, thedir_bytes + 1);
  if (length > 1 && text[length - 1] == '/') --length;
  if (length >= size_t(thedir_bytes))
    reject("Starting directory name too long", text, thedir_bytes - 1, " characters");
  memcpy(thedir, text, length);
  thedir[length] = '\0';
  dirlen = int(length);
}

// Remounting runs from "/", so a relative mount point is taken from the
// directory current at start.
void set_mountname(const char* text) {
  // An empty name would otherwise stand for the directory current at start.
  if (text[0] == '\0') fail("Mount point name is empty");
  absolute_mountname.clear();
  if (text[0] != '/') {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) fail_with_error("getcwd failed", "getcwd");
    absolute_mountname = current;
    free(current);
    if (absolute_mountname.back() != '/') absolute_mountname += '/';
  }
  absolute_mountname += text;
  mountname = absolute_mountname.c_str();
}

}  // namespace

void splash() {
  printf("\n");
  printf("     --------------------------------------\n");
  printf("     |              Dentra                | \n");
  printf("     | %s          | \n", version);
  printf("     |                                    | \n");
  printf("     --------------------------------------\n");
  printf("\n");
}

void usage() {
  splash();
  for (const char* line : usage_lines) printf("%s\n", line);
}

void parse_options(int argc, char** argv) {
  int letter;
  while ((letter = getopt(argc, argv, option_letters)) != -1) {
    switch (letter) {
      case 'f':
        x = force_factor_value(char(letter), optarg);
        break;
      case 'l':
        lower = force_factor_value(char(letter), optarg);
        range = 1;
        break;
      case 'u':
        upper = force_factor_value(char(letter), optarg);
        range = 1;
        break;
      case 's':
        sz = file_size_value(optarg);
        break;
      case 'e':
        excel = 1;
        break;
      case 'b':
        best = 1;
        break;
      case 'w':
        worst = 1;
        break;
      case 'd':
        set_starting_directory(optarg);
        break;
      case 'U':
        set_mountname(optarg);
        break;
      case 't':
        verbose = 1;
        break;
      case 'v':
        splash();
        exit(0);
      case 'h':
        usage();
        exit(0);
      default:  // the scanner has already said what it did not know
        break;
    }
  }
}

}  // namespace dentra
