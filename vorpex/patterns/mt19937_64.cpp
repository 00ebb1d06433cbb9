// The 64-bit Mersenne Twister MT19937-64 with its published parameters and
// seeding procedures; each thread draws from a state of its own.
#include <cstdint>

#include "patterns/patterns.h"

namespace {

constexpr int STATE_WORDS = 312;
constexpr int MIDDLE_OFFSET = 156;
constexpr uint64_t TWIST_MATRIX = 0xB5026F5AA96619E9ull;
constexpr uint64_t UPPER_MASK = 0xFFFFFFFF80000000ull;  // most significant 33 bits
constexpr uint64_t LOWER_MASK = 0x7FFFFFFFull;          // least significant 31 bits
constexpr uint64_t SEED_MULTIPLIER = 6364136223846793005ull;
constexpr uint64_t ARRAY_MULTIPLIER_1 = 3935559000370003845ull;
constexpr uint64_t ARRAY_MULTIPLIER_2 = 2862933555777941757ull;
constexpr uint64_t ARRAY_START_SEED = 19650218;
constexpr uint64_t DEFAULT_SEED = 5489;
// Lies above STATE_WORDS so that the one index test in genrand64_int64 catches both a used-up
// state and one that was never seeded.
constexpr int NEVER_SEEDED = STATE_WORDS + 1;
constexpr uint64_t TEMPER_MASK_D = 0x5555555555555555ull;
constexpr uint64_t TEMPER_MASK_B = 0x71D67FFFEDA60000ull;
constexpr uint64_t TEMPER_MASK_C = 0xFFF7EEE000000000ull;

struct mt_state {
  uint64_t words[STATE_WORDS];
  int index = NEVER_SEEDED;
};

// Stream threads replay their own sequences without interleaving.
thread_local mt_state mt;

uint64_t seed_mix(uint64_t previous) { return previous ^ (previous >> 62); }

// Joins the top 33 bits of one word to the low 31 of the next, then halves the result and mixes it
// into a word further along.
uint64_t twist(uint64_t upper_from, uint64_t lower_from, uint64_t far) {
  const uint64_t x = (upper_from & UPPER_MASK) | (lower_from & LOWER_MASK);
  return far ^ (x >> 1) ^ ((x & 1) ? TWIST_MATRIX : 0);
}

// Works in place and must run upwards. The first loop reads words 156 ahead, still old; the second
// reads 156 behind, already renewed. The last word wraps round to the new w[0].
void regenerate() {
  uint64_t *w = mt.words;
  int i = 0;
  for (; i < STATE_WORDS - MIDDLE_OFFSET; i++) w[i] = twist(w[i], w[i + 1], w[i + MIDDLE_OFFSET]);
  for (; i < STATE_WORDS - 1; i++)
    w[i] = twist(w[i], w[i + 1], w[i + (MIDDLE_OFFSET - STATE_WORDS)]);
  w[STATE_WORDS - 1] = twist(w[STATE_WORDS - 1], w[0], w[MIDDLE_OFFSET - 1]);
  mt.index = 0;
}

}  // namespace

void init_genrand64(uint64_t seed) {
  mt.words[0] = seed;
  for (int i = 1; i < STATE_WORDS; i++)
    mt.words[i] = SEED_MULTIPLIER * seed_mix(mt.words[i - 1]) + uint64_t(i);
  // Marks the state as used up, so the first draw regenerates it before returning anything.
  mt.index = STATE_WORDS;
}

void init_by_array64(const uint64_t init_key[], uint64_t key_length) {
  uint64_t *w = mt.words;
  init_genrand64(ARRAY_START_SEED);
  uint64_t i = 1, j = 0;
  // An empty key adds nothing to the start state.
  for (uint64_t k = key_length > STATE_WORDS ? key_length : STATE_WORDS; k; k--) {
    const uint64_t key_word = key_length ? init_key[j] + j : 0;
    w[i] = (w[i] ^ (seed_mix(w[i - 1]) * ARRAY_MULTIPLIER_1)) + key_word;
    i++;
    j++;
    if (i >= STATE_WORDS) {
      // Each step reads w[i - 1], so the last word is copied to the front to keep the chain
      // unbroken when i returns to 1.
      w[0] = w[STATE_WORDS - 1];
      i = 1;
    }
    if (j >= key_length) j = 0;
  }
  // Goes on from where the first loop stopped, which is i = 2 after 312 steps.
  for (uint64_t k = STATE_WORDS - 1; k; k--) {
    w[i] = (w[i] ^ (seed_mix(w[i - 1]) * ARRAY_MULTIPLIER_2)) - i;
    i++;
    if (i >= STATE_WORDS) {
      w[0] = w[STATE_WORDS - 1];
      i = 1;
    }
  }
  w[0] = 1ull << 63;  // assures a non-zero initial state
}

uint64_t genrand64_int64() {
  if (mt.index >= STATE_WORDS) {
    if (mt.index == NEVER_SEEDED) init_genrand64(DEFAULT_SEED);
    regenerate();
  }
  // The shifts below change only the copy; the stored word stays as it is for the next
  // regeneration.
  uint64_t x = mt.words[mt.index++];
  x ^= (x >> 29) & TEMPER_MASK_D;
  x ^= (x << 17) & TEMPER_MASK_B;
  x ^= (x << 37) & TEMPER_MASK_C;
  x ^= (x >> 43);
  return x;
}
