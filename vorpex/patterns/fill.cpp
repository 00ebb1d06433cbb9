// Filling records with the pattern word (or the diagnostic or dedup data)
// and the default pattern byte.
#include <cstdint>

#include "base/settings.h"
#include "base/stream_identity.h"
#include "patterns/patterns.h"
#include "patterns/words.h"

namespace {

constexpr unsigned int text_code_sum(const char *text) {
  unsigned int sum = 0;
  while (*text) sum += static_cast<unsigned char>(*text++);
  return sum;
}

// The default pattern byte is seeded with the character codes of the version label.
static_assert(sizeof VERSION_LABEL - 1 == 34);
constexpr unsigned int PATTERN_SEED = text_code_sum(VERSION_LABEL);
static_assert(PATTERN_SEED == 2326);

constexpr int PATTERN_BYTE_MASK = 0xff;
constexpr int X_FLAG_PATTERN_BYTE = 0xbb;
constexpr int Z_FLAG_PATTERN_BYTE = 0xa5;

}  // namespace

uint64_t diag_start_word(int64_t n) {
  // A kept file (-w) must verify in a later run, so its seed ignores the start time.
  const uint32_t start_seconds = no_unlink ? 0 : uint32_t(base_time);
  const uint32_t stream = share_file ? 0 : uint32_t(chid);
  const uint64_t r = uint64_t(seeded_rand(stream + start_seconds + uint32_t(n)));
  return ((r << 48) | (r << 32) | (r << 16) | r) + DIAG_WORD_OFFSET;
}

void fill_buffer(char *record, int64_t length, int64_t pattern_word, signed char level,
                 int64_t recnum) {
  if (dedup != 0) {
    gen_new_buf(dedup_ibuf, record, int(recnum), int(length), dedup, dedup_interior, dedup_compress,
                1);
    return;
  }
  // Drawn even at level 1, which does not use it: the generator's state stays
  // the same at every level.
  uint64_t diag_word = diag_v ? diag_start_word(recnum) : 0;
  const uint64_t word = plain_word(uint64_t(pattern_word));
  if (level == 1) {
    if (page_size <= 0) return;
    for (int64_t offset = 0; offset < length; offset += page_size)
      store_word_within(record + offset, word, length - offset);
    return;
  }
  if (cache_line_size <= 0) return;
  const int64_t lines = length / cache_line_size;
  const int64_t words_per_line = cache_line_size / PATTERN_WORD_BYTES;
  for (int64_t line = 0; line < lines; line++) {
    char *line_start = record + line * cache_line_size;
    for (int64_t w = 0; w < words_per_line; w++) {
      if (diag_v) {
        store_word64(line_start + w * PATTERN_WORD_BYTES, diag_word);
        diag_word += DIAG_WORD_STEP;
      } else {
        store_word64(line_start + w * PATTERN_WORD_BYTES, word);
      }
    }
  }
}

int get_pattern() {
  int value = seeded_rand(PATTERN_SEED) & PATTERN_BYTE_MASK;
  if (Z_flag) value = Z_FLAG_PATTERN_BYTE;
  if (X_flag) value = X_FLAG_PATTERN_BYTE;
  return value;
}

void prepage(char *area, int64_t length) {
  if (cache_line_size <= 0) return;
  const int64_t lines = length / cache_line_size;
  if (lines <= 0) return;
  const char byte = char(get_pattern());
  for (int64_t line = 0; line < lines; line++) area[line * cache_line_size] = byte;
}
