// bare_loop: the floor of bench/compare.
//   bare_loop file PATH FILE_KB RECORD_BYTES [STRIDE_RECORDS]
//   bare_loop tree X [FILE_BYTES]      (in the current directory)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor.h"

namespace bench {

// Relies on errno still holding the failed call's error, so nothing that may change it can run
// between that call and this one.
void fail(const char* what, const char* path) {
  fprintf(stderr, "bare_loop: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

}  // namespace bench

namespace {

// Must stay a multiple of the alignment, as aligned_alloc requires: 16777216 is 16 * 1048576.
constexpr int64_t work_area_bytes = 16777216;  // the largest record
constexpr int64_t work_area_alignment = 1048576;
constexpr int64_t default_stride_records = 17;
constexpr int64_t max_force_factor = 1290;  // dentra's largest X

int usage() {
  fprintf(stderr,
          "usage: bare_loop file PATH FILE_KB RECORD_BYTES [STRIDE_RECORDS]\n"
          "       bare_loop tree X [FILE_BYTES]\n");
  return 2;
}

// A whole positive decimal number no larger than limit, or -1.
int64_t parse_count(const char* text, int64_t limit) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  const long long value = strtoll(text, &end, 10);
  // An empty text leaves end at text, and "12k" leaves it at 'k'; zero passes, so callers that
  // need at least 1 test for it.
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > limit) return -1;
  return value;
}

int run_file(int argc, char** argv) {
  if (argc < 5 || argc > 6) return usage();
  // The limit keeps file_kb * 1024 within int64_t when the row's record count is worked out.
  const int64_t file_kb = parse_count(argv[3], INT64_MAX / 1024);
  const int64_t record_bytes = parse_count(argv[4], work_area_bytes);
  const int64_t stride = argc == 6 ? parse_count(argv[5], INT32_MAX) : default_stride_records;
  // A record size of 0 would be a division by zero in record_count; a stride of 0 is accepted.
  if (file_kb <= 0 || record_bytes <= 0 || stride < 0) return usage();
  char* buffer = static_cast<char*>(aligned_alloc(work_area_alignment, work_area_bytes));
  if (buffer == nullptr) bench::fail("allocate", "work area");
  // Touches every page now, so that first-use page faults stay out of the timed passes.
  memset(buffer, 0xa5, work_area_bytes);
  bench::run_file_row({argv[2], file_kb, record_bytes, stride, buffer});
  free(buffer);
  return 0;
}

int run_tree(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const int64_t X = parse_count(argv[2], max_force_factor);
  // The INT32_MAX limit makes the narrowing to int below lossless.
  const int64_t file_bytes = argc == 4 ? parse_count(argv[3], INT32_MAX) : 1;
  if (X < 0 || file_bytes < 0) return usage();
  bench::run_tree_pass(int(X), int(file_bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "file") == 0) return run_file(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "tree") == 0) return run_tree(argc, argv);
  return usage();
}
