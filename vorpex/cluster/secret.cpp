/*
 * Makes a client's secret, takes it from a join and checks it in each order. An order is decoded
 * first, then its secret is compared, then its kind and range are tested, and the process-wide
 * settings change after all of these pass.
 */
#include "cluster/secret.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cluster/settings_order.h"

bool make_secret(char (&secret)[SECRET_TEXT_SIZE]) {
  unsigned char random[SECRET_BYTES];
  size_t got = 0;
  while (got < sizeof random) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from what
    // it has.
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < SECRET_BYTES; i++) {
    // The high half comes first: byte 0x3f becomes '3' then 'f'.
    secret[2 * i] = hex[random[i] >> 4];
    secret[2 * i + 1] = hex[random[i] & 0xf];
  }
  secret[2 * SECRET_BYTES] = '\0';
  // A plain memset of a buffer about to go out of scope could be optimised away.
  explicit_bzero(random, sizeof random);
  return true;
}

void take_secret(const char *text, char (&secret)[SECRET_TEXT_SIZE]) {
  // Upper-case digits end the span, so they make the text no secret.
  size_t hex_digits = strspn(text, "0123456789abcdef");
  bool is_secret = hex_digits == 2 * SECRET_BYTES && text[hex_digits] == '\0';
  snprintf(secret, sizeof secret, "%s", is_secret ? text : "");
}

// Differences are gathered with OR, so a bit once set stays set; an empty secret starts with one
// set. Comparing the final zero refuses a longer text that begins with the same 32 digits.
bool secret_matches(const char (&secret)[SECRET_TEXT_SIZE], const char *got) {
  // Every byte is compared, the zero included, whatever differs first.
  unsigned char differ = secret[0] == '\0' ? 1 : 0;
  for (int i = 0; i < SECRET_TEXT_SIZE; i++)
    differ |= static_cast<unsigned char>(secret[i] ^ got[i]);
  return differ == 0;
}

bool authentic_order(const char *in, size_t length, const char (&secret)[SECRET_TEXT_SIZE],
                     client_order *order) {
  const char *bad = nullptr;
  return decode_client_order(in, length, order, &bad) && secret_matches(secret, order->secret);
}

bool take_settings_order(const char *in, size_t length, const char (&secret)[SECRET_TEXT_SIZE],
                         client_order *order) {
  // On false, *order may already hold the decoded message.
  if (!authentic_order(in, length, secret, order) || order->command != R_WHO_AM_I ||
      order_out_of_range(*order) != nullptr)
    return false;
  apply_settings_order(*order);
  return true;
}
