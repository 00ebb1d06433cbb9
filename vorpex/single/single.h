// The single-stream tests and the file access helpers they share.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Every test: file size KB, record size bytes, first and second result slot.
using test_function = void (*)(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);

void write_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void read_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void random_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void reverse_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void rewriterec_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void read_stride_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void fwrite_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void fread_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);
void mix_perf_test(int64_t kilos, int64_t reclen, int64_t *data1, int64_t *data2);

// File access helpers.
void fetchit(char *buffer, int64_t length);
void purgeit(char *buffer, int64_t length);
void purge_buffer_cache();
char *initfile(int fd, int64_t filebytes, int extend, int prot);
void mmap_end(char *address, int64_t size);
void fill_area(const char *src, char *dest, int length);
int mylockf(int fd, int op, int rdwr);
int mylockr(int fd, int op, int rdwr, int64_t offset, int64_t size);
float do_compute(float delay_seconds);
void disrupt(int fd);
