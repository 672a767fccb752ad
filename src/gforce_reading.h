// The g-forces along the body's axes, and the fixed-point text they are shown and logged in.
#pragma once

#include "telemetry_packet.h"

#include <cstddef>

// One g, in metres per second squared.
inline constexpr double G = 9.81;

struct gforce_reading {
    double surge; // g along x
    double sway;  // g along y
    double heave; // g along z
};

// Acceleration in g plus the vertical seen from the body, rotated by yaw, pitch and roll.
gforce_reading compute_reading(telemetry_packet packet);

// sin x and cos x with the argument reduced exactly, for C libraries whose own reduction loses
// accuracy on large arguments; the build decides whether compute_reading uses it.
void reduced_sin_cos(double x, double& sine, double& cosine);

// The longest text write_fixed makes: sign, 309 integer digits of DBL_MAX, point, six decimals.
inline constexpr std::size_t FIXED_TEXT_MAX = 1 + 309 + 1 + 6;

// Writes value with exactly `decimals` (at most 6) digits after the point, correctly rounded
// with ties to even, never in exponent form; "nan" is never signed, infinities are "inf" and
// "-inf", a negative zero keeps its minus. Returns the end of the text; needs FIXED_TEXT_MAX.
char* write_fixed(char* out, double value, int decimals);
