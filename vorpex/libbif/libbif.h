// BIFF2 worksheet writer: labels and numbers at row/column positions, in the
// order of the calls. Rows and columns keep their low 16 bits.
#pragma once

// Replaces any file of that name, writes the BOF record and the cell format
// the cells refer to, and returns the descriptor; ends the process with status
// 255 when the file cannot be made.
int create_xls(const char *name);
// Ends the process as create_xls would when the file could not be made now.
void check_xls_creatable(const char *name);
void do_header(int fd);
// One FONT and one XF record: the format that every cell's attributes name.
void do_cell_format(int fd);
void do_label(int fd, const char *text, int row, int column);
void do_float(int fd, double value, int row, int column);
void do_int(int fd, int value, int row, int column);
void do_eof(int fd);
// Writes the EOF record and closes the descriptor.
void close_xls(int fd);
// Host byte order: 1 little-endian, 2 big-endian, 3 little-endian 32-bit
// halves high half first, 4 PDP-11, -1 none of these.
int endian();
