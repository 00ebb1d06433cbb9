// Link stubs for the single-stream tests; replaced file by file.
#include "single/single.h"

// Neither result pointer is written here or in the other empty drivers, so a caller keeps whatever
// it stored there beforehand.
void write_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void read_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void random_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void reverse_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void rewriterec_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void read_stride_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void fwrite_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void fread_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}
void mix_perf_test(int64_t, int64_t, int64_t *, int64_t *) {}

void fetchit(char *, int64_t) {}
void purgeit(char *, int64_t) {}
void purge_buffer_cache() {}
// Null stands for no mapping at all; a caller must not read or write through it.
char *initfile(int, int64_t, int, int) { return nullptr; }
void mmap_end(char *, int64_t) {}
void fill_area(const char *, char *, int) {}
// Zero is what write_perf_test takes as a granted lock; another value makes it print a lock
// failure.
int mylockf(int, int, int) { return 0; }
int mylockr(int, int, int, int64_t, int64_t) { return 0; }
float do_compute(float) { return 0; }
void disrupt(int) {}
