#include "libbif/libbif.h"

int create_xls(const char *) { return -1; }
void do_header(int) {}
void do_label(int, const char *, int, int) {}
void do_float(int, double, int, int) {}
void do_int(int, int, int, int) {}
void do_eof(int) {}
void close_xls(int) {}
int endian() { return 1; }
