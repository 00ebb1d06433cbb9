// BIFF2 worksheet writer.
#pragma once

int create_xls(const char *name);
void do_header(int fd);
void do_label(int fd, const char *text, int row, int column);
void do_float(int fd, double value, int row, int column);
void do_int(int fd, int value, int row, int column);
void do_eof(int fd);
void close_xls(int fd);
int endian();
