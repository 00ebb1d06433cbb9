/*
 * Writes a speed result as text into a zeroed record of fixed size, and parses such a record back
 * strictly, filling the caller's result only after the whole record has passed.
 */
#include "cluster/speed_record.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void encode_speed_result(const speed_result &result, char (&out)[SPEED_RESULT_BYTES]) {
  memset(out, 0, sizeof out);
  snprintf(out, sizeof out, "%d %f", result.kilobytes, static_cast<double>(result.rate));
}

bool decode_speed_result(const char *in, size_t size, speed_result *result) {
  // The zero must lie inside the record, since strtol and strtof below read on until something
  // stops them.
  if (size != SPEED_RESULT_BYTES || memchr(in, '\0', size) == nullptr) return false;
  const char *text = in;
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  long kilobytes = strtol(text, &end, 10);
  if (errno != 0 || kilobytes > INT_MAX || *end != ' ') return false;
  const char *rate_text = end + 1;
  // strtof alone would also take a second blank, a sign, "inf" or "nan".
  if (*rate_text < '0' || *rate_text > '9') return false;
  float rate = strtof(rate_text, &end);
  if (*end != '\0' || !std::isfinite(rate)) return false;
  // Nothing but zero bytes after the text.
  for (const char *p = end; p < in + size; p++)
    if (*p != '\0') return false;
  result->kilobytes = static_cast<int>(kilobytes);
  result->rate = rate;
  return true;
}
