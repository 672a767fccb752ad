// The g-forces along the body's axes.
#pragma once

#include "telemetry_packet.h"

// One g, in metres per second squared.
inline constexpr double G = 9.81;

struct gforce_reading {
    double surge; // g along x
    double sway;  // g along y
    double heave; // g along z
};

// Acceleration in g plus the vertical seen from the body, rotated by yaw, pitch and roll.
gforce_reading compute_reading(telemetry_packet packet);
