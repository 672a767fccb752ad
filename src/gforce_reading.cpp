#include "gforce_reading.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
struct vector3 {
    double x, y, z;
};
} // namespace

gforce_reading compute_reading(telemetry_packet packet) {
    gforce_reading reading{packet.acc_x / G, packet.acc_y / G, packet.acc_z / G};

    // Every step runs, even though a finite yaw leaves the vertical as it is: a NaN yaw must
    // still turn the whole reading into NaN.
    vector3 gravity{0.0, 0.0, 1.0};
    double c = std::cos(packet.yaw), s = std::sin(packet.yaw);
    // 0.0 - x, not -x: the negated starting zero is +0, which fixes the sign of a zero sway.
    gravity = {gravity.x * c + gravity.y * s, (0.0 - gravity.x) * s + gravity.y * c, gravity.z};

    c = std::cos(packet.pitch), s = std::sin(packet.pitch);
    gravity = {gravity.x * c - gravity.z * s, gravity.y, gravity.x * s + gravity.z * c};

    c = std::cos(packet.roll), s = std::sin(packet.roll);
    gravity = {gravity.x, gravity.y * c + gravity.z * s, -gravity.y * s + gravity.z * c};

    reading.surge += gravity.x;
    reading.sway += gravity.y;
    reading.heave += gravity.z;
    return reading;
}

char* write_fixed(char* out, double value, int decimals) {
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    // to_chars is exact, locale-free and keeps the sign of zero; FIXED_TEXT_MAX always fits.
    return std::to_chars(out, out + FIXED_TEXT_MAX, value, std::chars_format::fixed, decimals).ptr;
}
