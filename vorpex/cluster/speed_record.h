// The result record of the network speed check: a client's account of one
// direction, sent to the master on a connection of its own. 1024 bytes: the
// text "%d %f" (kilobytes moved, rate in kilobytes per second with six
// decimals), zero-terminated, and zero bytes after it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t SPEED_RESULT_BYTES = 1024;

struct speed_result {
  int kilobytes;
  float rate;  // kilobytes per second
};

// The longest text: the lowest int, a blank, the largest float with six
// decimals (39 digits), and the terminating zero.
inline constexpr size_t SPEED_RESULT_LONGEST_TEXT = 11 + 1 + 39 + 7 + 1;
static_assert(SPEED_RESULT_BYTES == 1024, "the record size is fixed on the wire");
static_assert(SPEED_RESULT_LONGEST_TEXT < SPEED_RESULT_BYTES, "every result fits its record");

void encode_speed_result(const speed_result &result, char (&out)[SPEED_RESULT_BYTES]);
// False unless `in` is one whole record holding "%d %f" alone, with a
// kilobyte count and a rate that are not negative and a finite rate.
bool decode_speed_result(const char *in, size_t size, speed_result *result);
