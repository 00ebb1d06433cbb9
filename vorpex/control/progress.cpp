// The status line of a vorpex run: what it shows of the progress the run
// notes, composed once a second in the ticker thread.
#include "control/progress.h"

#include <atomic>
#include <cstdio>

#include "base/run_progress.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "platform/status_line.h"

namespace {

constexpr double KB = 1024;
constexpr double MB = 1024 * KB;
constexpr double GB = 1024 * MB;

const char *const test_names[NUM_TESTS] = {
    "write",         "read",           "random read/write",
    "backward read", "record rewrite", "stride read",
    "fwrite",        "fread",          "mixed",
};

constexpr size_t TIME_TEXT_BYTES = 64;
constexpr double MOST_SECONDS = 1e9;  // an estimate from a first tiny sample can be wild

// "1:05:09", "12:34", "7s".
void format_seconds(char *text, size_t size, double seconds) {
  if (!(seconds > 0)) seconds = 0;
  if (seconds > MOST_SECONDS) seconds = MOST_SECONDS;
  long long whole = static_cast<long long>(seconds + 0.5);
  long long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  if (hours > 0)
    snprintf(text, size, "%lld:%02lld:%02lld", hours, minutes, rest);
  else if (minutes > 0)
    snprintf(text, size, "%lld:%02lld", minutes, rest);
  else
    snprintf(text, size, "%llds", rest);
}

// "1.5 GB", "64 MB", "4 KB": one decimal only where it says something.
void format_bytes(char *text, size_t size, double bytes) {
  const double unit = bytes >= GB ? GB : bytes >= MB ? MB : KB;
  const char *name = bytes >= GB ? "GB" : bytes >= MB ? "MB" : "KB";
  const double value = bytes / unit;
  if (value == double(int64_t(value)) || value >= 100)
    snprintf(text, size, "%.0f %s", value, name);
  else
    snprintf(text, size, "%.1f %s", value, name);
}

size_t compose_pairs(char *text, size_t size, double now) {
  const int64_t planned = progress.pairs_planned.load(), done = progress.pairs_done.load();
  const int test = progress.test.load();
  const double elapsed = now - progress.pairs_started_s.load();
  char elapsed_text[TIME_TEXT_BYTES], left_text[TIME_TEXT_BYTES + 16] = "";
  format_seconds(elapsed_text, sizeof elapsed_text, elapsed);
  if (done > 0 && planned > done) {
    char left[TIME_TEXT_BYTES];
    format_seconds(left, sizeof left, elapsed / double(done) * double(planned - done));
    snprintf(left_text, sizeof left_text, ", ~%s left", left);
  }
  char file_text[32], record_text[32];
  format_bytes(file_text, sizeof file_text, double(progress.file_kb.load()) * KB);
  format_bytes(record_text, sizeof record_text, double(progress.record_bytes.load()));
  int length =
      snprintf(text, size, "vorpex: %s file, %s records, %s; pair %lld/%lld, %s elapsed%s",
               file_text, record_text, test >= 0 && test < NUM_TESTS ? test_names[test] : "",
               static_cast<long long>(done < planned ? done + 1 : done),
               static_cast<long long>(planned), elapsed_text, left_text);
  return platform::status_text_length(length, size);
}

// The streams' bytes so far, and the rate since the last tick.
size_t compose_streams(char *text, size_t size, double now) {
  static double last_s = 0, last_bytes = 0, last_released = 0;
  const int64_t streams = progress.streams.load();
  const char *phase = progress.phase_name.load();
  const double released = progress.released_s.load();
  const bool clients = progress.stage.load() == progress_stage::clients;
  const char *unit = clients ? "clients" : "streams";
  int length;
  if (released == 0) {
    if (clients)
      length = snprintf(text, size, "vorpex: %s: %lld %s, %lld started, %lld joined, %lld ready",
                        phase, static_cast<long long>(streams), unit,
                        static_cast<long long>(progress.started.load()),
                        static_cast<long long>(progress.joined.load()),
                        static_cast<long long>(progress.ready.load()));
    else
      length = snprintf(text, size, "vorpex: %s: %lld %s, %lld started, %lld ready", phase,
                        static_cast<long long>(streams), unit,
                        static_cast<long long>(progress.started.load()),
                        static_cast<long long>(progress.ready.load()));
    return platform::status_text_length(length, size);
  }
  char elapsed_text[TIME_TEXT_BYTES];
  format_seconds(elapsed_text, sizeof elapsed_text, now - released);
  stream_progress *counts = progress.counts.load();
  if (clients || counts == nullptr) {
    length = snprintf(text, size, "vorpex: %s: %lld %s running, %s elapsed", phase,
                      static_cast<long long>(streams), unit, elapsed_text);
    return platform::status_text_length(length, size);
  }
  int64_t records = 0;
  for (int64_t slot = 0; slot < streams && slot < MAXSTREAMS; slot++)
    records += published_records(&counts[slot].records);
  const double bytes = double(records) * double(progress.stream_record_bytes.load());
  // The rate of the last second; the first tick of a phase has the rate since the release.
  if (last_released != released || last_s == 0) {
    last_released = released;
    last_s = released;
    last_bytes = 0;
  }
  const double rate = now > last_s ? (bytes - last_bytes) / (now - last_s) : 0;
  last_s = now;
  last_bytes = bytes;
  char moved[32], rate_text[48] = ", finishing", left_text[TIME_TEXT_BYTES + 16] = "";
  format_bytes(moved, sizeof moved, bytes);
  const double total = double(progress.phase_bytes.load());
  if (rate > 0) {
    char rate_number[32];
    format_bytes(rate_number, sizeof rate_number, rate);
    snprintf(rate_text, sizeof rate_text, ", %s/s", rate_number);
    if (total > bytes) {
      char left[TIME_TEXT_BYTES];
      format_seconds(left, sizeof left, (total - bytes) / rate);
      snprintf(left_text, sizeof left_text, ", ~%s left", left);
    }
  }
  length =
      snprintf(text, size, "vorpex: %s: %lld %s, %s moved%s, %s elapsed%s", phase,
               static_cast<long long>(streams), unit, moved, rate_text, elapsed_text, left_text);
  return platform::status_text_length(length, size);
}

size_t compose(char *text, size_t size) {
  const double now = time_so_far();
  switch (progress.stage.load()) {
    case progress_stage::pairs:
      return compose_pairs(text, size, now);
    case progress_stage::streams:
    case progress_stage::clients:
      return compose_streams(text, size, now);
    case progress_stage::none:
      break;
  }
  return 0;
}

}  // namespace

void end_progress() {
  progress.shown.store(false);
  platform::end_status_line();
}

void start_progress() {
  if (!platform::status_line_wanted("VORPEX_PROGRESS")) return;
  progress.shown.store(true);
  platform::start_status_line(compose);
}
