// The status line: a ticker thread draws it on standard error's terminal,
// and stdout and stderr are replaced by streams that erase it first.
#include "platform/status_line.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/write_all.h"

namespace platform {

namespace {

constexpr size_t TEXT_BYTES = 256;
constexpr size_t SEQUENCE_BYTES = TEXT_BYTES + 64;
constexpr int DEFAULT_COLUMNS = 80;
constexpr int TAB_STOP = 8;
constexpr unsigned REDRAW_SECONDS = 1;

// What erases the line, kept where a forked stream process sees it too: a
// stream that prints an error erases its driver's line first. The lock is
// shared with those processes as well, so that the driver cannot draw the
// line again between a stream's erase and its message.
struct shown_line {
  std::atomic<int> shown;
  std::atomic<int> erase_length;
  char erase_sequence[64];
  pthread_mutex_t draw_lock;
};

shown_line *line = nullptr;
status_text_function compose_text = nullptr;
std::atomic<bool> ended{false};
bool forked_child = false;
// Whether stdout writes to the same terminal as stderr: then the cursor may
// stand in the middle of a result line when the status line is drawn.
bool shared_terminal = false;
// Terminal column after the last write, guarded by the draw lock.
int column = 0;

// A process that ended while it held the lock (killed mid-write) leaves
// it to the next taker, whose writes are whole again.
int taken(int result) {
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(&line->draw_lock);
    return 0;
  }
  return result;
}

void lock_drawing() { taken(pthread_mutex_lock(&line->draw_lock)); }
bool try_lock_drawing() { return taken(pthread_mutex_trylock(&line->draw_lock)) == 0; }
void unlock_drawing() { pthread_mutex_unlock(&line->draw_lock); }

void follow_column(const char *bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r')
      column = 0;
    else if (c == '\t')
      column = (column / TAB_STOP + 1) * TAB_STOP;
    else if (c == '\b')
      column = column > 0 ? column - 1 : 0;
    else if (c >= ' ' && (c & 0xC0) != 0x80)  // UTF-8 continuation bytes take no column
      column++;
  }
}

int terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

// Holding the draw lock. On a line of its own the status line is overwritten
// where it stands; behind an unfinished result line it goes on the line
// below, and the cursor returns to where the result line goes on.
void draw_locked() {
  char text[TEXT_BYTES];
  size_t length = compose_text(text, sizeof text);
  if (length == 0) {
    erase_status_line();
    return;
  }
  if (length >= sizeof text) length = sizeof text - 1;
  // A line as wide as the terminal would wrap, and \r would not reach its start.
  const int columns = terminal_columns();
  size_t room = size_t(columns - 1);
  if (length > room) length = room;
  // A result line longer than the terminal goes on in the last screen row it
  // has reached; just at a row's end the terminal has yet to decide the row.
  const int screen_column = column % columns;
  if (column > 0 && screen_column == 0) return;
  char sequence[SEQUENCE_BYTES];
  char erase[sizeof line->erase_sequence];
  int used, erase_used;
  if (column == 0) {
    used = snprintf(sequence, sizeof sequence, "\r%.*s\033[K", int(length), text);
    erase_used = snprintf(erase, sizeof erase, "\r\033[K");
  } else {
    used = snprintf(sequence, sizeof sequence, "\n\r%.*s\033[K\033[A\033[%dG", int(length), text,
                    screen_column + 1);
    erase_used = snprintf(erase, sizeof erase, "\033[B\r\033[K\033[A\033[%dG", screen_column + 1);
  }
  if (used <= 0 || erase_used <= 0) return;
  // The line drawn before is replaced whole, whatever its place was.
  erase_status_line();
  memcpy(line->erase_sequence, erase, size_t(erase_used));
  line->erase_length.store(erase_used);
  write_all(STDERR_FILENO, sequence, size_t(used));
  line->shown.store(1);
  // An end between the check of the caller and the store above.
  if (ended.load()) erase_status_line();
}

// The ticker waits here between redraws; a fork wakes it to end first.
pthread_mutex_t tick_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tick_wake;
bool ticker_running = false;   // guarded by tick_lock
bool ticker_stopping = false;  // guarded by tick_lock
pthread_t ticker;

void *tick(void *) {
  for (;;) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += REDRAW_SECONDS;
    pthread_mutex_lock(&tick_lock);
    while (!ticker_stopping && pthread_cond_timedwait(&tick_wake, &tick_lock, &until) == 0) {
    }
    const bool stopping = ticker_stopping;
    pthread_mutex_unlock(&tick_lock);
    if (stopping) return nullptr;
    if (ended.load()) break;
    // While a write holds the lock the redraw waits for the next second: so
    // the ticker never waits for a thread that may be waiting for it.
    if (!try_lock_drawing()) continue;
    if (!ended.load()) draw_locked();
    unlock_drawing();
  }
  // Ended by the run, which may leave at once: nobody is to wait for it,
  // unless a fork or the exit already does.
  pthread_mutex_lock(&tick_lock);
  if (ticker_running) pthread_detach(pthread_self());
  ticker_running = false;
  pthread_mutex_unlock(&tick_lock);
  return nullptr;
}

void start_ticker() {
  sigset_t all, previous;
  sigfillset(&all);
  // The ticker takes no signal: they stay with the run's own threads.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_mutex_lock(&tick_lock);
  ticker_stopping = false;
  ticker_running = pthread_create(&ticker, nullptr, tick, nullptr) == 0;
  pthread_mutex_unlock(&tick_lock);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void stop_ticker() {
  pthread_mutex_lock(&tick_lock);
  const bool running = ticker_running;
  ticker_stopping = true;
  ticker_running = false;
  pthread_cond_signal(&tick_wake);
  pthread_mutex_unlock(&tick_lock);
  if (running) pthread_join(ticker, nullptr);
}

// The replacement streams: the line goes before the bytes do.
ssize_t write_through(int fd, const char *bytes, size_t length) {
  lock_drawing();
  erase_status_line();
  write_all(fd, bytes, length);
  if (fd == STDERR_FILENO || shared_terminal) follow_column(bytes, length);
  unlock_drawing();
  return ssize_t(length);
}

ssize_t write_stdout(void *, const char *bytes, size_t length) {
  return write_through(STDOUT_FILENO, bytes, length);
}

ssize_t write_stderr(void *, const char *bytes, size_t length) {
  return write_through(STDERR_FILENO, bytes, length);
}

// Keeps the buffering the original stream had (line buffered on a
// terminal, whole blocks of the descriptor's size otherwise, none for stderr).
FILE *erasing_stream(int fd, cookie_write_function_t *writer, int mode) {
  cookie_io_functions_t functions{};
  functions.write = writer;
  FILE *stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return nullptr;
  struct stat info {};
  size_t bytes = BUFSIZ;
  if (fstat(fd, &info) == 0 && info.st_blksize > 0) bytes = size_t(info.st_blksize);
  setvbuf(stream, nullptr, mode, mode == _IONBF ? 0 : bytes);
  return stream;
}

bool init_draw_lock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The interrupt handler may print while its thread is in a write of its own.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const bool made = pthread_mutex_init(&line->draw_lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

// A fork happens without the ticker and outside any write: the child
// inherits no thread that its runtime would take for its own, nor a column
// that a write was moving.
void lock_for_fork() {
  stop_ticker();
  lock_drawing();
}

// The lock is the one the child shares: the parent's unlock frees it for
// both.
void unlock_after_fork() {
  unlock_drawing();
  if (!ended.load()) start_ticker();
}

// The child starts without the ticker.
void renew_in_child() {
  forked_child = true;
  pthread_mutex_init(&tick_lock, nullptr);
}

void end_at_exit() {
  end_status_line();
  stop_ticker();
}

bool same_terminal() {
  struct stat out {
  }, err{};
  if (!isatty(STDOUT_FILENO) || fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0)
    return false;
  return out.st_rdev == err.st_rdev;
}

}  // namespace

bool status_line_wanted(const char *variable) {
  const char *value = getenv(variable);
  if (value != nullptr && strcmp(value, "1") == 0) return true;
  if (value != nullptr && strcmp(value, "0") == 0) return false;
  return isatty(STDERR_FILENO) == 1;
}

void start_status_line(status_text_function compose) {
  void *page =
      mmap(nullptr, sizeof(shown_line), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;  // no line then: the run goes on as without one
  line = new (page) shown_line{};
  if (!init_draw_lock()) {
    munmap(page, sizeof(shown_line));
    line = nullptr;
    return;
  }
  compose_text = compose;
  shared_terminal = same_terminal();
  const bool out_is_terminal = isatty(STDOUT_FILENO) == 1;
  FILE *out = erasing_stream(STDOUT_FILENO, write_stdout, out_is_terminal ? _IOLBF : _IOFBF);
  FILE *err = erasing_stream(STDERR_FILENO, write_stderr, _IONBF);
  if (out == nullptr || err == nullptr) return;
  stdout = out;
  stderr = err;
  pthread_condattr_t clock;
  pthread_condattr_init(&clock);
  pthread_condattr_setclock(&clock, CLOCK_MONOTONIC);
  pthread_cond_init(&tick_wake, &clock);
  pthread_condattr_destroy(&clock);
  pthread_atfork(lock_for_fork, unlock_after_fork, renew_in_child);
  atexit(end_at_exit);
  start_ticker();
}

void end_status_line() {
  if (line == nullptr) return;
  ended.store(true);
  // A stream process leaves its driver's line alone as it ends.
  if (forked_child) return;
  // A redraw under way sees the end and erases its line itself; a write
  // under way has erased it already.
  if (!try_lock_drawing()) return;
  erase_status_line();
  unlock_drawing();
}

void erase_status_line() {
  if (line == nullptr) return;
  if (line->shown.exchange(0) == 0) return;
  write_all(STDERR_FILENO, line->erase_sequence, size_t(line->erase_length.load()));
}

}  // namespace platform
