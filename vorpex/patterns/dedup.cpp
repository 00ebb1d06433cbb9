// De-duplicatable data: records whose parts repeat across all records, within
// one stream, between equal record numbers of different files, or nowhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/settings.h"
#include "base/stream_identity.h"
#include "patterns/patterns.h"
#include "patterns/std_rand.h"
#include "patterns/words.h"

namespace {

constexpr unsigned int DEDUP_SOURCE_SEED = 40997730;
constexpr uint32_t COMMON_WORD_BASE = 0xdeadbeef;
constexpr int64_t PERCENT = 100;

// The source buffer is shared by stream threads, which store the same common
// word into it while others read it: aligned words go through relaxed atomics.
uint32_t load_source_word(const char *at) {
  if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0)
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(at), __ATOMIC_RELAXED);
  return load_word32(at);
}

void store_source_word(char *at, uint32_t word) {
  if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0)
    __atomic_store_n(reinterpret_cast<uint32_t *>(at), word, __ATOMIC_RELAXED);
  else
    store_word32(at, word);
}

// First offset of the word loop [from, to) at 4-byte steps that is not below 0.
int64_t first_offset(int64_t from) {
  if (from >= 0) return from;
  return from + (-from + DEDUP_WORD_BYTES - 1) / DEDUP_WORD_BYTES * DEDUP_WORD_BYTES;
}

// Output words key XOR source word at offsets from, from + 4, ... below to,
// inside the record of `size` bytes.
void xor_region(const char *source, char *out, int64_t from, int64_t to, int64_t size,
                uint32_t key) {
  const int64_t end = std::min(to, size);
  const int64_t whole_words_end = std::min(end, size - DEDUP_WORD_BYTES + 1);
  int64_t offset = first_offset(from);
  for (; offset < whole_words_end; offset += DEDUP_WORD_BYTES)
    store_word32(out + offset, key ^ load_source_word(source + offset));
  if (offset < end) {
    const int64_t room = size - offset;
    store_word_within(out + offset, key ^ load_word_within(source + offset, 0u, room), room);
  }
}

}  // namespace

void touch_dedup(char *area, int64_t length) {
  const auto lock = lock_std_rand();
  srand(DEDUP_SOURCE_SEED);
  for (int64_t offset = 0; offset <= length - DEDUP_WORD_BYTES; offset += DEDUP_WORD_BYTES)
    store_word32(area + offset, uint32_t(rand()));
}

void fill_dedup_source_if_used() {
  static bool filled = false;
  if (dedup == 0 || filled || dedup_ibuf == nullptr) return;
  touch_dedup(dedup_ibuf, MAXBUFFERSIZE);
  filled = true;
}

int gen_new_buf(char *ibuf, char *obuf, int n, int size, int percent, int percent_interior,
                int percent_compress, int whole) {
  if (ibuf == nullptr || obuf == nullptr || percent < 0 || percent > PERCENT || size == 0)
    return -1;
  const uint64_t mseed = uint64_t(int64_t(dedup_mseed));
  const uint64_t record_seed = uint64_t(numrecs64) * mseed + uint64_t(int64_t(n)) + 1;
  const uint32_t x = uint32_t(seeded_rand(uint32_t(record_seed)));

  // Region ends in bytes; 64-bit products keep odd percentages from overflowing.
  int64_t dedupable_end = int64_t(size) * percent / PERCENT;
  const int64_t common_end = dedupable_end * percent_interior / PERCENT;
  const int64_t stream_tail = common_end * percent_compress / PERCENT;
  // Verification needs only the first word beyond the common region.
  if (whole == 0) dedupable_end = DEDUP_WORD_BYTES;

  const uint32_t common_word = uint32_t(dedup_mseed) + COMMON_WORD_BASE;
  const int64_t common_limit = std::min(common_end, int64_t(size));
  for (int64_t offset = 0; offset < common_limit; offset += DEDUP_WORD_BYTES) {
    if (offset + DEDUP_WORD_BYTES <= size) {
      store_word32(obuf + offset, common_word);
      store_source_word(ibuf + offset, common_word);
    } else {
      store_word_within(obuf + offset, common_word, size - offset);
      store_word_within(ibuf + offset, common_word, size - offset);
    }
  }

  const uint32_t y = uint32_t(seeded_rand(uint32_t(chid) + uint32_t(dedup_mseed) + 1));
  xor_region(ibuf, obuf, common_end - stream_tail, common_end, size, y);
  xor_region(ibuf, obuf, common_end, dedupable_end, size, x);
  if (whole == 0 || percent == PERCENT) return 0;

  const uint64_t unique_seed =
      (uint64_t(chid) + 1) * uint64_t(numrecs64) * mseed + uint64_t(int64_t(n)) + 1;
  const uint32_t z = uint32_t(seeded_rand(uint32_t(unique_seed)));
  xor_region(ibuf, obuf, dedupable_end, size, size, z);
  return 0;
}

int verify_dedup(const char *record, int64_t length, int64_t n, int64_t recsize) {
  if (length <= 0) return 0;
  char *expected_record = thread_dedup_temp != nullptr ? thread_dedup_temp : dedup_temp;
  if (gen_new_buf(dedup_ibuf, expected_record, int(n), int(length), dedup, dedup_interior,
                  dedup_compress, 0) != 0)
    return 0;
  const uint32_t expected = load_word32(expected_record);
  const uint32_t found = load_word_within(record, expected, length);
  if (found == expected) return 0;
  if (!silent) printf("\nDedup mis-compare at %lld\n", (long long)(n * recsize));
  printf("Found %.lx Expecting %.lx \n", (unsigned long)found, (unsigned long)expected);
  return 1;
}
