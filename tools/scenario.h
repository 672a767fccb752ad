// What tolvex-source sends: a lap of a short circuit, or a fixed signal to check one axis.
#pragma once

#include "telemetry_packet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class scenario { lap, rest, surge, sway, heave, roll };

struct scenario_info {
    scenario kind;
    const char* name;
    const char* description;
    bool has_cycle; // repeats a lap or a turn; the others are one steady state
};

inline constexpr scenario_info SCENARIOS[] = {
    {scenario::lap, "lap", "a car lapping a short circuit (default)", true},
    {scenario::rest, "rest", "level and at rest: surge 0, sway 0, heave 1 g", false},
    {scenario::surge, "surge", "a steady 1 g pull forward: surge 1 g", false},
    {scenario::sway, "sway", "a steady 1 g pull to the left: sway 1 g", false},
    {scenario::heave, "heave", "a steady 1 g pull upward: heave 2 g, gravity included", false},
    {scenario::roll, "roll", "a slow roll through 360 degrees in 20 s", true},
};

// One cycle of the scenario, a packet per tick; a source sends it over and over. The packets'
// pid and tick are left 0 for the sender to fill in.
std::vector<telemetry_packet> scenario_cycle(scenario kind);

// The most driver variation the lap takes, per cent: beyond, a long braking before a slow corner
// could stop the car short of it.
inline constexpr double MAX_VARIATION_PERCENT = 10;

// Laps of the lap scenario as a driver drives them: each straight's throttle and braking held,
// and each corner's cornering force, up to `percent` per cent more or less than in the plain
// lap, drawn afresh for every step of every lap from `seed`. Each lap still starts and ends
// standing still.
std::vector<std::vector<telemetry_packet>> varied_laps(std::size_t laps, double percent,
                                                       std::uint64_t seed);

// The lap scenario's drive, laps one after another, and each lap's length in ticks. Varied laps
// come from varied_laps; past VARIED_LAPS of them the drive goes through them again.
inline constexpr std::size_t VARIED_LAPS = 100;

struct lap_drive {
    std::vector<telemetry_packet> cycle;
    std::vector<std::uint64_t> lap_ticks;
};

lap_drive drive_laps(std::uint64_t laps, double percent, std::uint64_t seed);

// How many ticks the first `laps` laps of the drive take.
std::uint64_t ticks_of_laps(const lap_drive& drive, std::uint64_t laps);

// The laps complete within `ticks` ticks: "Lap,Start,Time" and a line per lap, its number, when
// it starts (its first tick / 50, s) and its lap time (its ticks / 50, s), six decimals.
std::string lap_truth(const lap_drive& drive, std::uint64_t ticks);
