// The single-stream tests and the file access helpers they share.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/settings.h"
#include "platform/unbuffered_file.h"

// Every test: file size KB, record size bytes, first and second result slot.
using test_function = void (*)(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);

void write_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void read_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void random_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void reverse_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void rewriterec_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void read_stride_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void fwrite_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void fread_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);
void mix_perf_test(int64_t kilos, int64_t record_bytes, int64_t *data1, int64_t *data2);

// ---- Runtime state the tests share with the stream workloads ----------------
// Latency files of -Q, opened once per process and appended to by every row.
inline int wol_opened = 0;     // wol.dat and rwol.dat are open
inline int rol_opened = 0;     // rol.dat and rrol.dat are open
inline FILE *wqfd = nullptr;   // wol.dat: write pass
inline FILE *rwqfd = nullptr;  // rwol.dat: rewrite pass
inline FILE *rqfd = nullptr;   // rol.dat: read pass
inline FILE *rrqfd = nullptr;  // rrol.dat: re-read pass

inline constexpr char latency_header[] =
    "Offset in Kbytes   Latency in microseconds  Transfer size in bytes\n";
// One record line: offset in KB, latency in microseconds, transfer bytes.
void write_latency_line(FILE *file, int64_t offset_bytes, double latency_seconds,
                        int64_t transfer_bytes);
// The closing line of a pass: CPU seconds from tick counts, wall seconds.
void write_latency_summary(FILE *file, double system_ticks, double user_ticks, double wall_seconds);
// Opens a latency file for appending and writes its header; nullptr on failure.
FILE *open_latency_file(const char *name);

// ---- Pass mechanics the stream workloads share ----------------------------
// An interval below one microsecond is taken as the clock resolution, and the
// record length is remembered for the end-of-run warning.
double minimum_elapsed(double elapsed, int64_t record_length);
// The per-record msync of -D (MS_ASYNC) and -G (MS_SYNC), page-aligned.
void sync_mapped_record(char *map, int64_t offset, int64_t length);
// A telemetry entry can be replayed when its offset is not negative, its size
// fits the work buffer and, mapped, its bytes lie within the mapping;
// otherwise this prints why.
bool traj_entry_fits(int64_t entry, int64_t offset, int64_t size, bool mapped,
                     int64_t mapped_offset, int64_t mapped_bytes);
// The rest between tests of -+q.
void rest_after_pass();

// ---- Access orders ---------------------------------------------------------
// Key of the generator that orders the random tests' records.
inline constexpr uint64_t random_order_key[4] = {0x12345, 0x23456, 0x34567, 0x45678};
inline constexpr uint64_t random_order_key_length = 4;
// Seeds the generator with random_order_key and fills order[0..count-1] with
// a permutation of the record numbers.
void build_random_order(uint64_t *order, int64_t count);

// Record read by the i-th read of the backward test.
inline int64_t backward_record(int64_t i, int64_t record_count) { return record_count - 1 - i; }

// The stride walk: where the next read starts, given the position just past
// the record read (both bytes); a wrap restarts one record further along.
struct stride_step {
  int64_t position;  // bytes
  bool wrapped;
};
stride_step next_stride_position(int64_t position, int64_t *wrap_count, int64_t stride_records,
                                 int64_t record_bytes, int64_t file_bytes, int64_t record_count);

// ---- Direct I/O (-I) -------------------------------------------------------------
// The open flags of a test file, with O_DIRECT under -I.
inline int direct_io(int open_flags) { return direct_flag ? open_flags | O_DIRECT : open_flags; }
// Puts an open descriptor (a buffered stream's) into direct I/O; false when refused.
bool set_direct_io(int fd);
enum class direct_io_answer { taken, refused, unknown };
struct direct_io_support {
  direct_io_answer answer;
  int64_t alignment_bytes;  // offsets, lengths and buffers; 0 when not reported
};
// How the file system that would hold the test file takes direct I/O.
direct_io_support probe_direct_io(const char *test_file);
// ---- Opening the test and stream files ------------------------------------
// A name the program picked itself is opened without following a link, and
// one made new is made exclusively; a name the user gave is used as given.
bool own_test_file();     // the single-stream file has the default name (no -f)
bool own_stream_files();  // the stream files have the default names (no -F)
int open_file(const char *name, int flags, mode_t mode, bool own_name);
// A file made new: exclusively for an own name, as creat() for the user's.
int create_new_file(const char *name, mode_t mode, bool own_name);
// fopen's modes "r", "r+", "w+" (made new) and "a".
FILE *open_file_stream(const char *name, const char *fopen_mode, bool own_name);
// The same rule for the unbuffered platform interface.
inline platform::link_rule links_for(bool own_name) {
  return own_name ? platform::link_rule::refuse : platform::link_rule::follow;
}

// ---- File access helpers -------------------------------------------------------
void fetchit(char *record, int64_t length);
void purgeit(char *record, int64_t length);
void purge_buffer_cache();
// purge_buffer_cache with the pauses between retries made by pause_seconds.
// A utility that still fails after its last retry ends the run: the test file
// is removed and the status is EXIT_REMOUNT_FAILED.
void remount_file_system(unsigned (*pause_seconds)(unsigned));
char *initfile(int fd, int64_t filebytes, int extend, int prot);
void mmap_end(char *address, int64_t size);
void fill_area(const char *src, char *dest, int length);
int mylockf(int fd, int op, int rdwr);
int mylockr(int fd, int op, int rdwr, int64_t offset, int64_t size);
float do_compute(float delay_seconds);
void disrupt(int fd);
void disruptw(platform::file_handle handle);
// Makes the disruption's read area ready for reads of up to the given bytes,
// so that the timed loop never allocates it.
void prepare_disrupt(int64_t bytes);

// Runs a system utility on the mount point without a shell, retrying after
// failures with sleeps of 1, 2, ... 9 seconds; returns the number of runs.
// failure, when given, is what the last run did wrong, empty after a success.
int run_with_retries(const char *program, const char *mount_point,
                     unsigned (*pause_seconds)(unsigned), std::string *failure = nullptr);
