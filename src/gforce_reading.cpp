#include "gforce_reading.h"

#include "trig.h"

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
    double c, s;
    sin_cos(packet.yaw, s, c);
    // 0.0 - x, not -x: the negated starting zero is +0, which fixes the sign of a zero sway.
    gravity = {gravity.x * c + gravity.y * s, (0.0 - gravity.x) * s + gravity.y * c, gravity.z};

    sin_cos(packet.pitch, s, c);
    gravity = {gravity.x * c - gravity.z * s, gravity.y, gravity.x * s + gravity.z * c};

    sin_cos(packet.roll, s, c);
    gravity = {gravity.x, gravity.y * c + gravity.z * s, -gravity.y * s + gravity.z * c};

    reading.surge += gravity.x;
    reading.sway += gravity.y;
    reading.heave += gravity.z;
    return reading;
}
