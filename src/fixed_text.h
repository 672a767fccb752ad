// The number text the console line and the log share.
#pragma once

#include <cstddef>

// The longest text write_fixed makes: sign, 309 integer digits of DBL_MAX, point, six decimals.
inline constexpr std::size_t FIXED_TEXT_MAX = 1 + 309 + 1 + 6;

// Writes value with exactly `decimals` (at most 6) digits after the point, correctly rounded
// with ties to even, never in exponent form; "nan" is never signed, infinities are "inf" and
// "-inf", a negative zero keeps its minus. Returns the end of the text; needs FIXED_TEXT_MAX.
char* write_fixed(char* out, double value, int decimals);
