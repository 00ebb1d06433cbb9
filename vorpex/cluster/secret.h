// The secret of one client start: made by the client from the system's
// random source, sent to the master in its join, and carried back in every
// order the master sends that client. It is never printed, logged or
// written to a file; a connection whose orders do not carry it is not heard.
#pragma once

#include <cstddef>

#include "cluster/wire.h"

inline constexpr int SECRET_BYTES = 16;  // 128 bits
inline constexpr int SECRET_TEXT_SIZE = 2 * SECRET_BYTES + 1;

// A fresh secret as hex text; false (errno set) when the random source fails.
bool make_secret(char (&secret)[SECRET_TEXT_SIZE]);
// The secret of a join's text into *secret when it is one (32 hex digits),
// else an empty secret.
void take_secret(const char *text, char (&secret)[SECRET_TEXT_SIZE]);
// Whether `got` (a slot of at least SECRET_TEXT_SIZE bytes) holds the
// secret, compared in constant time; an empty secret never matches.
bool secret_matches(const char (&secret)[SECRET_TEXT_SIZE], const char *got);

// One received order that carries the secret into *order; false for an
// unreadable order or a wrong or missing secret.
bool authentic_order(const char *in, size_t length, const char (&secret)[SECRET_TEXT_SIZE],
                     client_order *order);
// The client's first order: authentic, a settings message and in range; only
// then are its settings taken as the client's own. False leaves every
// setting as it was.
bool take_settings_order(const char *in, size_t length, const char (&secret)[SECRET_TEXT_SIZE],
                         client_order *order);
