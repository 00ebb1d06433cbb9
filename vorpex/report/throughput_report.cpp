// The throughput report: one line per test kind, one column per run, in the
// order the runs were made; the CPU report follows it in the same shape.
#include <algorithm>
#include <cstdio>

#include "base/settings.h"
#include "base/stream_host.h"
#include "libbif/libbif.h"
#include "report/report.h"
#include "report/sheet.h"

namespace {

constexpr int TITLE_SIZE = 128;

int64_t last_run() { return std::min<int64_t>(max_y, MAXSTREAMS - 1); }

// A cluster run's streams are processes on the clients, also with -T.
const char *stream_word() {
  return current_stream_host() == stream_host::thread ? "threads" : "processes";
}

void print_title(const char *title) {
  if (!silent) printf("\n\"%s\"\n", title);
}

void print_units(const char *unit) {
  const long long record_kb = static_cast<long long>(reclen / 1024);
  if (!silent) {
    printf("\"Record size = %lld Kbytes \"\n", record_kb);
    printf("\"Output is in %s\"\n\n", unit);
  }
  if (bif_flag) {
    char text[TITLE_SIZE];
    snprintf(text, sizeof text, "Record size = %lld Kbytes", record_kb);
    sheet_label(text);
    snprintf(text, sizeof text, "Output is in %s", unit);
    sheet_label(text);
  }
}

// The column next to a line's name stays empty in the worksheet.
void start_line(const char *name) {
  if (!silent) printf("\"%15.*s \"", TOUTPUT_NAME_SIZE - 1, name);
  if (bif_flag) {
    char label[TITLE_SIZE];
    snprintf(label, sizeof label, "%15.*s ", TOUTPUT_NAME_SIZE - 1, name);
    do_label(bif_fd, label, bif_row, bif_column);
    bif_column += 2;
  }
}

void line_value(double value) {
  sheet_number(value);
  if (!silent) printf(" %10.2f ", value);
}

void end_line() {
  if (!silent) printf("\n\n");
  sheet_new_row();
}

// The lines stored in a run are those the driver named, so the CPU report
// takes its names from there too; the fixed names cover any line beyond.
const char *cpu_line_name(int line) {
  if (line <= toutputindex && line < TOUTPUT_LINES) return toutput[line];
  if (line < THROUGHPUT_TEST_NAMES) return throughput_tests[line];
  return "";
}

}  // namespace

int dump_throughput() {
  char title[TITLE_SIZE];
  snprintf(title, sizeof title, "Throughput report Y-axis is type of test X-axis is number of %s",
           stream_word());
  print_title(title);
  if (bif_flag) {
    bif_fd = create_xls(bif_filename);
    sheet_label(command_line);
    sheet_label(title);
  }
  print_units(OPS_flag ? "ops/sec" : "Kbytes/sec");
  const int last_line = std::min({toutputindex, TOUTPUT_LINES - 1, MAX_X - 1});
  for (int line = 0; line <= last_line; ++line) {
    start_line(toutput[line]);
    for (int64_t run = 0; run <= last_run(); ++run) line_value(report_darray[line][run]);
    end_line();
  }
  if (cpuutilflag) dump_throughput_cpu();
  if (bif_flag) {
    close_xls(bif_fd);
    bif_fd = -1;
  }
  return 0;
}

void dump_throughput_cpu() {
  char title[TITLE_SIZE];
  snprintf(title, sizeof title,
           "CPU utilization report Y-axis is type of test X-axis is number of %s", stream_word());
  print_title(title);
  sheet_label(title);
  print_units("CPU%");
  const int64_t lines = std::min<int64_t>(max_x, MAX_X);
  for (int line = 0; line < lines; ++line) {
    start_line(cpu_line_name(line));
    for (int64_t run = 0; run <= last_run(); ++run) line_value(runtimes[line][run].cpuutil);
    end_line();
  }
}
