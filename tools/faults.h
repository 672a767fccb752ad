// Faults that real telemetry has, injected into what tolvex-source sends, at fixed rates from a
// seed so that a run can be repeated.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

enum fault : unsigned {
    FAULT_GAPS = 1,       // ticks skipped, as datagrams lost on the way
    FAULT_REPEATS = 2,    // a tick sent twice, as a game sends a frame again
    FAULT_RESTART = 4,    // the tick counter starts again from 0, once, as a game restarted
    FAULT_SPIKES = 8,     // a value of nan, inf, -inf or an absurd magnitude
    FAULT_WRONG_SIZE = 16 // a datagram of another length than 44 bytes
};

// The rates, per tick of the drive.
inline constexpr double GAP_CHANCE = 0.01;           // then 1 to 5 ticks are skipped
inline constexpr double REPEAT_CHANCE = 0.01;        // the datagram is sent twice
inline constexpr double SPIKE_CHANCE = 0.005;        // one of its values is replaced
inline constexpr double WRONG_SIZE_CHANCE = 0.005;   // one more datagram, 0 to 100 bytes, not 44
inline constexpr std::uint64_t RESTART_TICKS = 3000; // without an end: the restart comes after 60 s

// "gaps,spikes" and the like into a set of faults; false for a name it does not know.
bool parse_faults(std::string_view list, unsigned& faults, std::string& unknown);

// What happens to one tick.
struct fault_plan {
    bool skip = false;    // not sent
    bool repeat = false;  // sent twice
    bool restart = false; // the counter starts again from 0 with this tick
    int spike_field = -1; // 0 to 8: yaw .. acc_z replaced by spike_value
    float spike_value = 0;
    int wrong_size = -1; // a datagram of this many bytes goes first
};

struct fault_counts {
    std::uint64_t gaps = 0, ticks_skipped = 0, repeats = 0, restarts = 0, spikes = 0,
                  wrong_size = 0;
};

struct fault_injector {
    unsigned faults = 0;
    std::mt19937_64 random; // the same sequence on every system, unlike the distributions
    std::uint64_t restart_at = RESTART_TICKS;
    int skipping = 0;
    fault_counts counts;
};

// A run of `ticks` ticks (0: without an end) with these faults, from this seed.
fault_injector make_injector(unsigned faults, std::uint64_t seed, std::uint64_t ticks);

// Decides, in order, what happens to tick `index` of the drive.
fault_plan plan_tick(fault_injector& injector, std::uint64_t index);

// "12 gaps (37 ticks skipped), 8 repeats, ..." for what was injected.
std::string describe(const fault_counts& counts, unsigned faults);
