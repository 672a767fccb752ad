// Sine and cosine that read the same on every build of the program.
#pragma once

// sin and cos of one angle; where the build's C library reduces large arguments inexactly
// (TOLVEX_REDUCE_TRIG_ARGUMENTS), the angle is reduced exactly first.
void sin_cos(double angle, double& sine, double& cosine);

// sin x and cos x with the argument reduced exactly (Payne-Hanek, 192 bits of 2/pi), then the
// C library's own on |r| <= pi/4, where every library is accurate.
void reduced_sin_cos(double x, double& sine, double& cosine);
