// Operand helpers of the option parser (internal to run control).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/exit_status.h"

// Number operands of the option named (e.g. "-j", "-+p"): an optional sign and
// decimal digits, refused with EXIT_OPERAND_ERROR when junk or out of range.
int64_t number_operand(const char *option, const char *text);
int int_operand(const char *option, const char *text);
// -s, -n, -g: KB, at most MAX_FILE_KB; a final m/M multiplies by 1024, g/G by 1048576.
int64_t size_in_kb(const char *option, const char *text);
// -r, -y, -q: bytes; no letter or k/K multiplies by 1024, m/M by 1048576, g/G by 1073741824.
int64_t size_in_bytes(const char *option, const char *text);
// Copies a name into a text setting or ends the run when it does not fit.
void copy_name(char *dest, size_t capacity, const char *text, const char *what);
// The single-stream test file and its dummy file (the name followed by ".DUMMY").
void set_test_file(const char *name);
[[noreturn]] void operand_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// An option or a combination of options the run cannot take: the message as a line, then exit.
[[noreturn]] void refuse(int status, const char *message);

extern int option_index;            // next word of the argument vector
extern const char *option_operand;  // operand of the option just returned
int scan_option(int argc, char **argv, const char *letters);
void reset_option_scan();
