// Checking a record read back against the data its writer must have used;
// the first mismatch is reported in detail.
#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "patterns/patterns.h"
#include "patterns/words.h"

namespace {

constexpr int64_t KILOBYTE = 1024;

// Level 2 only touches the record, one word per page.
void touch_pages(const char *buffer, int64_t length) {
  if (page_size <= 0) return;
  for (int64_t offset = 0; offset < length; offset += page_size) {
    volatile uint64_t sink = load_word_within(buffer + offset, uint64_t(0), length - offset);
    (void)sink;
  }
}

int verify_pages(const char *buffer, int64_t length, int64_t n, int64_t recsize, uint64_t word) {
  if (page_size <= 0) return 0;
  for (int64_t offset = 0; offset < length; offset += page_size) {
    // A word cut by the record's end is compared on its bytes inside.
    const uint64_t found = load_word_within(buffer + offset, word, length - offset);
    if (found == word) continue;
    const unsigned long address = (unsigned long)(uintptr_t)(buffer + offset);
    printf("\n\n");
    printf("Error in file: Found ?%llx? Expecting ?%llx? addr %lx\n", (unsigned long long)found,
           (unsigned long long)word, address);
    printf("Error in file: Position %lld \n", (long long)(n * recsize + offset));
    printf("Record # %lld Record size %lld kb \n", (long long)n, (long long)(recsize / KILOBYTE));
    printf("where %8.8lx loop %lld\n", address, (long long)offset);
    return 1;
  }
  return 0;
}

int first_differing_byte(uint64_t found, uint64_t expected) {
  const char *found_bytes = reinterpret_cast<const char *>(&found);
  const char *expected_bytes = reinterpret_cast<const char *>(&expected);
  int k = 0;
  while (k < int(PATTERN_WORD_BYTES) - 1 && found_bytes[k] == expected_bytes[k]) k++;
  return k;
}

void report_word_mismatch(int64_t line, int64_t w, uint64_t found, uint64_t expected, int64_t n,
                          int64_t recsize) {
  const int k = first_differing_byte(found, expected);
  const signed char found_byte = reinterpret_cast<const signed char *>(&found)[k];
  const signed char expected_byte = reinterpret_cast<const signed char *>(&expected)[k];
  printf("\n\n");
  printf("Error in file: Position %lld %lld %lld \n", (long long)line, (long long)w, (long long)k);
  printf("Error in file: Position %lld \n",
         (long long)(n * recsize + line * cache_line_size + w * PATTERN_WORD_BYTES + k));
  printf("Record # %lld Record size %lld kb \n", (long long)n, (long long)(recsize / KILOBYTE));
  printf("Found pattern: Char >>%c<< Expecting >>%c<<\n", found_byte, expected_byte);
  // Widened as signed characters: a byte of 0x80 or more prints as ffffffXX.
  printf("Found pattern: Hex >>%x<< Expecting >>%x<<\n", int(found_byte), int(expected_byte));
}

// Every word of every whole cache line, in address order.
int verify_lines(const char *buffer, int64_t length, int64_t n, int64_t recsize, uint64_t word,
                 uint64_t diag_word) {
  if (cache_line_size <= 0) return 0;
  const int64_t lines = length / cache_line_size;
  const int64_t words_per_line = cache_line_size / PATTERN_WORD_BYTES;
  for (int64_t line = 0; line < lines; line++) {
    const char *line_start = buffer + line * cache_line_size;
    for (int64_t w = 0; w < words_per_line; w++) {
      const uint64_t expected = diag_v ? diag_word : word;
      diag_word += DIAG_WORD_STEP;
      const uint64_t found = load_word64(line_start + w * PATTERN_WORD_BYTES);
      if (found != expected) {
        report_word_mismatch(line, w, found, expected, n, recsize);
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int verify_buffer(volatile char *volatile_record, int64_t length, int64_t recnum, int64_t recsize,
                  uint64_t pattern_word, signed char level) {
  // The record is the caller's own memory; volatile only keeps level 2's reads.
  const char *record = const_cast<const char *>(volatile_record);
  if (level == 2) {
    touch_pages(record, length);
    return 0;
  }
  if (dedup != 0) return verify_dedup(record, length, recnum, recsize);
  const uint64_t diag_word = diag_v ? diag_start_word(recnum) : 0;
  const uint64_t word = plain_word(pattern_word);
  if (level == 1) return verify_pages(record, length, recnum, recsize, word);
  return verify_lines(record, length, recnum, recsize, word, diag_word);
}

record_check reader_check() {
  record_check check;
  check.enabled = verify != 0;
  check.pattern = uint64_t(pattern);
  check.level = sverify;
  check.word = plain_word(check.pattern);
  check.page_bytes = page_size;
  // The diagnostic mode draws from the standard generator for every record,
  // even at the default level: it stays with verify_buffer.
  check.pages_inline = check.enabled && sverify == 1 && dedup == 0 && !diag_v && page_size > 0;
  return check;
}
