#include "scenario.h"

#include "gforce_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

constexpr double DT = 1.0 / TICKS_PER_SECOND; // seconds per tick

constexpr double LAUNCH_G = 0.4;
constexpr double BRAKE_G = 1.0;
constexpr double CORNER_G = 1.2;
constexpr double DIVE_RAD_PER_G = 0.015;       // the nose dips under braking, lifts under power
constexpr double BODY_ROLL_RAD_PER_G = 0.035;  // the body leans out of the corner
constexpr double RESPONSE_S = 0.15;            // how quickly the car takes up a new load
constexpr double KERB_G = 0.35, KERB_S = 0.25; // the kerb struck leaving each corner
constexpr double ROAD_G = 0.02;                // the road's texture, felt in heave while moving
constexpr double ROLL_TURN_S = 20.0;

enum class move { rest, accelerate, brake, brake_to_stop, corner_left, corner_right };

struct lap_step {
    move what;
    double amount; // seconds; degrees of heading for corners
};

// Corners add up to one full turn, so the lap ends heading where it began.
constexpr lap_step LAP[] = {
    {move::rest, 2.0},        {move::accelerate, 5.0}, {move::brake, 1.1},
    {move::corner_left, 90},  {move::accelerate, 3.0}, {move::brake, 0.8},
    {move::corner_right, 60}, {move::accelerate, 2.5}, {move::brake, 1.0},
    {move::corner_left, 180}, {move::accelerate, 4.5}, {move::brake, 1.2},
    {move::corner_left, 90},  {move::accelerate, 2.0}, {move::brake, 0.6},
    {move::corner_right, 60}, {move::accelerate, 2.5}, {move::brake, 0.9},
    {move::corner_left, 120}, {move::accelerate, 3.0}, {move::brake_to_stop, 0},
    {move::rest, 2.0},
};

// A fixed pseudo-random texture: the same lap every run.
double road_texture(std::uint32_t tick) {
    std::uint32_t x = tick * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (x / 4294967295.0) * 2.0 - 1.0;
}

double settle(double value, double target) {
    double next = value + (target - value) * (DT / RESPONSE_S);
    return std::abs(target - next) < 1e-9 ? target : next;
}

constexpr std::size_t LAP_STEPS = std::size(LAP);

// pace: one factor per step of the lap, the driver's that lap: a straight's throttle or braking
// held that much longer, a corner taken with that much more cornering force.
std::vector<telemetry_packet> lap_cycle(const std::array<double, LAP_STEPS>& pace) {
    std::vector<telemetry_packet> cycle;
    double speed = 0, heading = 0, long_g = 0, lat_g = 0;
    double pitch = 0, roll = 0, since_corner = 1e9;
    bool after_corner = false;
    for (std::size_t n = 0; n < LAP_STEPS; ++n) {
        const lap_step step{LAP[n].what,
                            LAP[n].what == move::corner_left || LAP[n].what == move::corner_right
                                ? LAP[n].amount
                                : LAP[n].amount * pace[n]};
        bool corner = step.what == move::corner_left || step.what == move::corner_right;
        double target_long = step.what == move::accelerate ? LAUNCH_G
                             : step.what == move::brake || step.what == move::brake_to_stop
                                 ? -BRAKE_G
                                 : 0.0;
        double corner_g = CORNER_G * (corner ? pace[n] : 1.0);
        double target_lat = step.what == move::corner_left    ? corner_g
                            : step.what == move::corner_right ? -corner_g
                                                              : 0.0;
        if (after_corner && !corner) since_corner = 0;
        after_corner = corner;

        double elapsed = 0, turned = 0, yaw_rate = 0;
        auto step_done = [&] {
            // The car keeps turning a little while the cornering force fades: leave early.
            if (corner)
                return (turned + std::abs(yaw_rate) * RESPONSE_S) * 180 / std::numbers::pi >=
                       step.amount;
            if (step.what == move::brake_to_stop) return speed == 0.0;
            return elapsed >= step.amount - DT / 2;
        };
        while (!step_done()) {
            // Easing off the brake over the last few metres per second, as drivers do.
            if (step.what == move::brake_to_stop)
                target_long = -BRAKE_G * std::clamp(speed / 5.0, 0.25, 1.0);
            long_g = settle(long_g, target_long);
            lat_g = settle(lat_g, target_lat);
            speed += long_g * G * DT;
            if (speed <= 0) { // a car at a standstill feels no braking
                speed = 0;
                long_g = std::max(long_g, 0.0);
            }
            // Cornering force needs speed; below walking pace the car simply goes straight.
            yaw_rate = speed > 1.0 ? lat_g * G / speed : 0.0;
            heading += yaw_rate * DT;
            turned += std::abs(yaw_rate) * DT;

            double kerb = since_corner < KERB_S
                              ? std::sin(2 * std::numbers::pi * since_corner / KERB_S)
                              : 0.0;
            double bumps =
                KERB_G * kerb + (speed > 1.0 ? ROAD_G * road_texture(cycle.size()) : 0.0);
            double next_pitch = -DIVE_RAD_PER_G * long_g;
            double next_roll = BODY_ROLL_RAD_PER_G * lat_g;

            telemetry_packet packet{};
            packet.yaw = std::remainder(heading, 2 * std::numbers::pi);
            packet.pitch = next_pitch;
            packet.roll = next_roll;
            packet.spin_x = (next_roll - roll) / DT;
            packet.spin_y = (next_pitch - pitch) / DT;
            packet.spin_z = yaw_rate;
            packet.acc_x = long_g * G;
            packet.acc_y = (speed > 1.0 ? lat_g : 0.0) * G;
            packet.acc_z = bumps * G;
            cycle.push_back(packet);

            pitch = next_pitch;
            roll = next_roll;
            elapsed += DT;
            since_corner += DT;
        }
    }
    return cycle;
}

std::array<double, LAP_STEPS> steady_pace() {
    std::array<double, LAP_STEPS> pace;
    pace.fill(1.0);
    return pace;
}

std::vector<telemetry_packet> roll_cycle() {
    const int ticks = static_cast<int>(ROLL_TURN_S * TICKS_PER_SECOND);
    std::vector<telemetry_packet> cycle(ticks, telemetry_packet{});
    for (int i = 0; i < ticks; ++i) {
        cycle[i].roll = 2 * std::numbers::pi * i / ticks;
        cycle[i].spin_x = 2 * std::numbers::pi / ROLL_TURN_S;
    }
    return cycle;
}

} // namespace

std::vector<telemetry_packet> scenario_cycle(scenario kind) {
    telemetry_packet steady{};
    switch (kind) {
        case scenario::lap:
            return lap_cycle(steady_pace());
        case scenario::roll:
            return roll_cycle();
        case scenario::rest:
            break;
        case scenario::surge:
            steady.acc_x = G;
            break;
        case scenario::sway:
            steady.acc_y = G;
            break;
        case scenario::heave:
            steady.acc_z = G;
            break;
    }
    return {steady};
}

std::vector<std::vector<telemetry_packet>> varied_laps(std::size_t laps, double percent,
                                                       std::uint64_t seed) {
    // Its own sequence, apart from the faults' from the same seed.
    std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15u);
    std::vector<std::vector<telemetry_packet>> out;
    for (std::size_t lap = 0; lap < laps; ++lap) {
        std::array<double, LAP_STEPS> pace = steady_pace();
        for (std::size_t n = 0; n < LAP_STEPS; ++n) {
            // Uniform in [-1, 1) from the top 53 bits: the same on every system.
            double spread = static_cast<double>(random() >> 11) * 0x1.0p-52 - 1.0;
            if (LAP[n].what != move::rest && LAP[n].what != move::brake_to_stop)
                pace[n] += percent / 100 * spread;
        }
        out.push_back(lap_cycle(pace));
    }
    return out;
}

lap_drive drive_laps(std::uint64_t laps, double percent, std::uint64_t seed) {
    lap_drive drive;
    for (auto& lap : varied_laps(
             static_cast<std::size_t>(std::min<std::uint64_t>(laps, VARIED_LAPS)), percent, seed)) {
        drive.cycle.insert(drive.cycle.end(), lap.begin(), lap.end());
        drive.lap_ticks.push_back(lap.size());
    }
    return drive;
}

std::uint64_t ticks_of_laps(const lap_drive& drive, std::uint64_t laps) {
    const std::uint64_t distinct = drive.lap_ticks.size();
    std::uint64_t ticks = laps / distinct * drive.cycle.size();
    for (std::uint64_t lap = 0; lap < laps % distinct; ++lap) ticks += drive.lap_ticks[lap];
    return ticks;
}

std::string lap_truth(const lap_drive& drive, std::uint64_t ticks) {
    std::string text = "Lap,Start,Time\n";
    std::uint64_t start = 0;
    for (std::uint64_t lap = 0;; ++lap) {
        const std::uint64_t length = drive.lap_ticks[lap % drive.lap_ticks.size()];
        if (start + length > ticks) break;
        char line[80];
        std::snprintf(line, sizeof line, "%llu,%.6f,%.6f\n",
                      static_cast<unsigned long long>(lap + 1), start / TICKS_PER_SECOND,
                      length / TICKS_PER_SECOND);
        text += line;
        start += length;
    }
    return text;
}
