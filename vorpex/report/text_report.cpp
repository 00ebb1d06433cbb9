// The heading of the result rows and the per-test reports: file sizes down,
// record sizes across, one report per result kind.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/settings.h"
#include "base/size_lists.h"
#include "libbif/libbif.h"
#include "report/report.h"
#include "report/sheet.h"

namespace {

// Both printf formats below are laid out for this order of columns, so a change here also needs
// new conversions and widths there.
constexpr int HEADING_COLUMNS = 15;
constexpr int BUFFERED_STREAM_COLUMNS = 4;
// The longest title is "Record Rewrite" (14 characters) plus the CPU tail (55), 69 in all;
// snprintf would cut a title after 159.
constexpr int TITLE_SIZE = 160;

void print_heading_line(const char *const column[HEADING_COLUMNS]) {
  printf("%16s%8s%8s%8s%8s%10s%8s%8s%8s %8s %8s%9s%9s%8s%9s\n", column[0], column[1], column[2],
         column[3], column[4], column[5], column[6], column[7], column[8], column[9], column[10],
         column[11], column[12], column[13], column[14]);
}

void print_rwonly_heading_line(const char *const column[HEADING_COLUMNS]) {
  printf("%16s%8s%8s%8s%8s%10s\n", column[0], column[1], column[2], column[3], column[4],
         column[5]);
}

// One report per stored rate; sheet and text titles are the name followed by
// " Report" / " report", or by the CPU title tail.
struct report_kind {
  // Bit position in include_mask. The two reports of one test share it and are therefore selected
  // together.
  int test_bit;
  // First index into both report_array and runtimes. Indices 0 and 1 of report_array hold the file
  // and record size, so values start at 2.
  int value_index;
  const char *sheet_name;
  const char *text_name;
};

constexpr report_kind REPORTS[] = {
    {WRITE_TEST, 2, "Writer", "Writer"},
    {WRITE_TEST, 3, "Re-writer", "Re-writer"},
    {READ_TEST, 4, "Reader", "Reader"},
    {READ_TEST, 5, "Re-reader", "Re-Reader"},
    {RANDOM_RW_TEST, 6, "Random Read", "Random read"},
    {RANDOM_RW_TEST, 7, "Random Write", "Random write"},
    {REVERSE_TEST, 8, "Backward Read", "Backward read"},
    {REWRITE_REC_TEST, 9, "Record Rewrite", "Record rewrite"},
    {STRIDE_READ_TEST, 10, "Stride Read", "Stride read"},
    {FWRITER_TEST, 11, "Fwrite", "Fwrite"},
    {FWRITER_TEST, 12, "Re-fwrite", "Re-Fwrite"},
    {FREADER_TEST, 13, "Fread", "Fread"},
    {FREADER_TEST, 14, "Re-fread", "Re-Fread"},
};
static_assert(std::size(REPORTS) == 13);

constexpr char CPU_TITLE_TAIL[] = " CPU utilization report (Zero values should be ignored)";

// Without include_tflag all reports are selected and the mask is not looked at. With it, a mask of
// 1 << WRITE_TEST lets Writer and Re-writer through and drops the rest.
bool report_selected(const report_kind &report) {
  return !include_tflag || ((include_mask >> report.test_bit) & 1);
}

void print_title(const char *sheet_tail, const char *text_tail, const report_kind &report) {
  char title[TITLE_SIZE];
  if (bif_flag) {
    snprintf(title, sizeof title, "%s%s", report.sheet_name, sheet_tail);
    sheet_label(title);
  }
  if (!silent) printf("\n\"%s%s\"\n", report.text_name, text_tail);
}

enum class cell_source { rate, cpuutil };

// The record sizes (KB) the stored rows were run with, measured and filler
// rows alike, each once and in increasing order: the heading names exactly
// the columns the rows fill (the sweep's own list may hold sizes no row ran).
size_list heading_record_sizes(int64_t last_row) {
  // last_row is inclusive, so row 0 would be read even with nothing stored; the empty list keeps
  // its unfilled record size out of the heading.
  if (max_x == 0) return {};
  return distinct_increasing(report_array[1], last_row + 1);
}

// Writes the values in storage order and never looks a column up by record size. A value stands
// under its own heading only if its file size also has rows for the smaller record sizes, which is
// what filler rows provide: after four zero rows for 4 to 32 KB, the 64 KB value lands in the
// fifth column.
void dump_table(int who, cell_source source) {
  if (who < 0 || who >= MAX_X) return;
  // The heading starts in column 1, as column 0 belongs to the file sizes below it.
  if (bif_flag) ++bif_column;
  if (!silent) printf("      ");
  const int64_t last_row = std::min<int64_t>(max_y, MAX_Y - 1);
  for (int64_t record_kb : heading_record_sizes(last_row)) {
    sheet_number(static_cast<double>(record_kb));
    if (!silent) printf("  \"%lld\"", static_cast<long long>(record_kb));
  }
  if (!silent) printf("\n");
  sheet_new_row();

  // A row whose file size differs from the one before starts a new line.
  int64_t file_kb = report_array[0][0];
  // The first file size is written before the loop, so row 0 compares equal and does not open a
  // second line.
  sheet_number(static_cast<double>(file_kb));
  if (!silent) printf("\"%lld\"  ", static_cast<long long>(file_kb));
  for (int64_t y = 0; y <= last_row; ++y) {
    if (report_array[0][y] != file_kb) {
      file_kb = report_array[0][y];
      if (!silent) printf("\n\"%lld\"  ", static_cast<long long>(file_kb));
      sheet_new_row();
      sheet_number(static_cast<double>(file_kb));
    }
    if (source == cell_source::rate) {
      sheet_number(static_cast<double>(report_array[who][y]));
      if (!silent) printf(" %lld ", static_cast<long long>(report_array[who][y]));
    } else {
      sheet_number(runtimes[who][y].cpuutil);
      if (!silent) printf(" %6.2f", runtimes[who][y].cpuutil);
    }
  }
  sheet_new_row();
  if (!silent) printf("\n");
}

}  // namespace

void print_header() {
  if (silent) return;
  static const char *const top[HEADING_COLUMNS] = {" ",      " ",      " ",      " ",    " ",
                                                   " ",      "random", "random", "bkwd", "record",
                                                   "stride", " ",      " ",      " ",    " "};
  const char *names[HEADING_COLUMNS] = {"KB",     "reclen", "write",    "rewrite", "read",
                                        "reread", "read",   "write",    "read",    "rewrite",
                                        "read",   "fwrite", "frewrite", "fread",   "freread"};
  // Eflag brings the full heading back whatever the other flags say; RWONLYflag in turn wins over
  // the mapped and asynchronous variants.
  if (!Eflag && RWONLYflag) {
    print_rwonly_heading_line(top);
    print_rwonly_heading_line(names);
    return;
  }
  // Memory-mapped and asynchronous runs have no buffered-stream columns.
  if (!Eflag && (mmapflag || async_flag))
    std::fill(names + HEADING_COLUMNS - BUFFERED_STREAM_COLUMNS, names + HEADING_COLUMNS, " ");
  print_heading_line(top);
  print_heading_line(names);
}

void dump_report(int who) { dump_table(who, cell_source::rate); }

void dump_times(int who) { dump_table(who, cell_source::cpuutil); }

void dump_excel() {
  if (bif_flag) {
    bif_fd = create_xls(bif_filename);
    sheet_label(command_line);
    sheet_label(" ");
    sheet_label("The top row is records sizes, the left column is file sizes");
  }
  if (!silent) printf("Excel output is below:\n");
  for (const report_kind &report : REPORTS) {
    if (!report_selected(report)) continue;
    print_title(" Report", " report", report);
    dump_report(report.value_index);
  }
  // The CPU tables go into the same open worksheet, so they have to be written before close_xls.
  if (cpuutilflag) dump_cputimes();
  if (bif_flag) {
    close_xls(bif_fd);
    bif_fd = -1;
  }
}

// Skips one worksheet row, which leaves a gap between the last rate table and the first CPU title.
void dump_cputimes() {
  ++bif_row;
  bif_column = 0;
  for (const report_kind &report : REPORTS) {
    if (!report_selected(report)) continue;
    print_title(CPU_TITLE_TAIL, CPU_TITLE_TAIL, report);
    dump_times(report.value_index);
  }
}
