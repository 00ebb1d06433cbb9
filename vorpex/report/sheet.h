// The worksheet cursor shared by every report: a label ends its row, a
// number moves one column on, a new row starts at column 0. All do nothing
// unless a worksheet is requested.
#pragma once

void sheet_label(const char *text);
void sheet_number(double value);
void sheet_new_row();
