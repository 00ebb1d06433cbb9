/*
 * Writes labels and numbers at bif_row and bif_column, then moves that cursor; without bif_flag
 * the cursor stays put too.
 */
#include "report/sheet.h"

#include "base/settings.h"
#include "libbif/libbif.h"
#include "report/report.h"

void sheet_label(const char *text) {
  if (!bif_flag) return;
  do_label(bif_fd, text, bif_row, bif_column);
  // The column is kept: after a label at row 3, column 2, the next cell is row 4, column 2.
  ++bif_row;
}

void sheet_number(double value) {
  if (!bif_flag) return;
  do_float(bif_fd, value, bif_row, bif_column);
  ++bif_column;
}

void sheet_new_row() {
  if (!bif_flag) return;
  ++bif_row;
  bif_column = 0;
}
