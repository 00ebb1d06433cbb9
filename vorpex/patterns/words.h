// The words records are made of, and how they are stored: 64-bit pattern
// words at 8-byte steps and 32-bit de-duplicatable words at 4-byte steps, in
// the platform's byte order, at any alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr int64_t PATTERN_WORD_BYTES = 8;
inline constexpr int64_t DEDUP_WORD_BYTES = 4;
// Successive words of a diagnostic record differ by one in every byte.
inline constexpr uint64_t DIAG_WORD_STEP = 0x0101010101010101ull;
inline constexpr uint64_t DIAG_WORD_OFFSET = 0x0102030405060708ull;

// The 32-bit pattern in both halves; a sign-extended pattern loses its upper half.
inline uint64_t plain_word(uint64_t pattern_word) {
  const uint64_t low = pattern_word & 0xffffffffull;
  return (low << 32) | low;
}

// The diagnostic mode's first word of record n (seeds the standard generator).
uint64_t diag_start_word(int64_t n);

inline uint64_t load_word64(const char *at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

inline void store_word64(char *at, uint64_t word) { memcpy(at, &word, sizeof word); }

inline uint32_t load_word32(const char *at) {
  uint32_t word;
  memcpy(&word, at, sizeof word);
  return word;
}

inline void store_word32(char *at, uint32_t word) { memcpy(at, &word, sizeof word); }

// A word that starts inside a record but would end past it keeps only its
// bytes inside: `room` is the number of record bytes from `at` on (1 or more).
// A whole word is one fixed-size copy (a single load or store); only the
// cut word at a record's end takes a copy of variable length.
template <typename Word>
inline void store_word_within(char *at, Word word, int64_t room) {
  if (room >= int64_t(sizeof word))
    memcpy(at, &word, sizeof word);
  else
    memcpy(at, &word, size_t(room));
}

// The record's bytes from `at` on; the bytes past the record come from `beyond`.
template <typename Word>
inline Word load_word_within(const char *at, Word beyond, int64_t room) {
  if (room >= int64_t(sizeof beyond))
    memcpy(&beyond, at, sizeof beyond);
  else
    memcpy(&beyond, at, size_t(room));
  return beyond;
}

// The dedup branch of verify_buffer: compares the record's first word.
int verify_dedup(const char *buffer, int64_t length, int64_t n, int64_t recsize);
