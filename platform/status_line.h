// A status line for a person watching a long run: on the terminal of standard
// error only, redrawn in place at most once a second by a ticker thread, and
// erased before any byte of standard output or standard error is written, so
// that the results never share a line with it. Nothing of it stays behind.
//
// Once started, stdout and stderr are streams that erase the line before they
// write (every process forked later inherits them); the bytes they write are
// unchanged. Forks wait for a redraw in progress, so a child never inherits a
// lock held by the ticker.
#pragma once

#include <cstddef>

namespace platform {

// The line's text, composed by the program in the ticker thread; it returns
// the text's length, 0 for no line now. It reads only atomic state.
using status_text_function = size_t (*)(char *text, size_t size);

// The length a composer returns for snprintf's result into text[size]:
// 0 for an error, the text cut to what fits.
inline size_t status_text_length(int length, size_t size) {
  if (length <= 0) return 0;
  return size_t(length) < size ? size_t(length) : size - 1;
}

// True when the variable is "1", false when it is "0", and otherwise true
// when standard error is a terminal.
bool status_line_wanted(const char *variable);

// Starts the ticker. Call before anything is written to stdout or stderr.
void start_status_line(status_text_function compose);

// Erases the line and stops every redraw, for good. It never waits, so the
// interrupt handler and the paths that end the run at once may call it.
void end_status_line();

// Erases the line if it is shown (the next redraw puts it back).
// Async-signal-safe, for a handler that writes to a descriptor directly.
void erase_status_line();

}  // namespace platform
