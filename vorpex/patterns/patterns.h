// What the writers put into records and how the readers verify it,
// de-duplicatable data and the 64-bit Mersenne Twister.
#pragma once

#include <cstdint>

#include "patterns/words.h"

// Runtime state: a stream thread's own scratch area (one record, at least MAXBUFFERSIZE
// bytes) for building expected de-duplicatable data; while null the
// process-wide dedup_temp is used.
inline thread_local char *thread_dedup_temp = nullptr;

void fill_buffer(char *record, int64_t length, int64_t pattern_word, signed char level,
                 int64_t recnum);
// 0 when the record matches, 1 on the first mismatch (after its messages).
int verify_buffer(volatile char *record, int64_t length, int64_t recnum, int64_t recsize,
                  uint64_t pattern_word, signed char level);

// How a reader checks each record, settled once before its record loop. The
// default level (the plain pattern word, one load per page) runs inline in
// the loop; every other level, and the report of a mismatch, go through
// verify_buffer.
struct record_check {
  bool enabled = false;       // verify
  bool pages_inline = false;  // the default level without -+d or -+w
  uint64_t word = 0;          // the pattern word of every page
  int64_t page_bytes = 0;
  uint64_t pattern = 0;
  signed char level = 0;
};
// The check of the current verify, sverify, pattern and page settings.
record_check reader_check();

// 0 when the record matches (or nothing is checked), 1 after the messages of
// its first mismatch.
inline int check_record(const record_check &check, char *record, int64_t length, int64_t recnum,
                        int64_t recsize) {
  if (!check.enabled) return 0;
  if (!check.pages_inline)
    return verify_buffer(record, length, recnum, recsize, check.pattern, check.level);
  const uint64_t word = check.word;
  const int64_t page_bytes = check.page_bytes;
  // The pages whose word lies whole inside the record, then a word cut by its end.
  const int64_t last_whole_word = length - int64_t(sizeof word);
  int64_t offset = 0;
  for (; offset <= last_whole_word; offset += page_bytes)
    if (load_word64(record + offset) != word)
      return verify_buffer(record, length, recnum, recsize, check.pattern, check.level);
  if (offset < length && load_word_within(record + offset, word, length - offset) != word)
    return verify_buffer(record, length, recnum, recsize, check.pattern, check.level);
  return 0;
}

int get_pattern();  // a pattern byte, 0..255
// The pattern setting made of one byte: the byte in all four bytes.
inline uint32_t repeated_byte(int byte) { return 0x01010101u * uint32_t(byte & 0xff); }
void prepage(char *area, int64_t length);  // touch every cache line before a timed pass

void touch_dedup(char *area, int64_t length);
// Only a run that writes or checks dedup-able data (-+w) reads the source
// buffer: the others never fill it, so its 16 MB stay untouched memory.
// Fills it once, the first time it is called with -+w in force.
void fill_dedup_source_if_used();
// 0 after generating; -1, touching nothing, for a missing buffer, a percent
// outside 0..100 or a size of 0.
int gen_new_buf(char *ibuf, char *obuf, int n, int size, int percent, int percent_interior,
                int percent_compress, int whole);

// The standard generator (srand/rand) has one process-wide state; in thread
// mode every seeding and the draws that follow it are one step under a lock.
int seeded_rand(unsigned int seed);  // srand(seed), then the first rand()
int next_rand();                     // one more rand()

// MT19937-64; the state is private to each thread.
void init_genrand64(uint64_t seed);
void init_by_array64(const uint64_t init_key[], uint64_t key_length);
uint64_t genrand64_int64();
