// What tolvex-source sends: a lap of a short circuit, or a fixed signal to check one axis.
#pragma once

#include "telemetry_packet.h"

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
