#include "patterns/patterns.h"

void fill_buffer(char *, int64_t, int64_t, signed char, int64_t) {}
int verify_buffer(volatile char *, int64_t, int64_t, int64_t, uint64_t, signed char) { return 0; }
int get_pattern() { return 0; }
void prepage(char *, int64_t) {}
void touch_dedup(char *, int64_t) {}
int gen_new_buf(char *, char *, int, int, int, int, int, int) { return -1; }
void init_genrand64(uint64_t) {}
void init_by_array64(const uint64_t[], uint64_t) {}
uint64_t genrand64_int64() { return 0; }
