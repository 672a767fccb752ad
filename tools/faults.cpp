/*
 * Chooses, from a seeded generator, which faults strike each tick of a run. parse_faults turns
 * names into a set of bits, and make_injector stores it with the seed and the restart tick.
 * plan_tick is then called once per tick in rising order, since each call advances the generator,
 * the running gap and the counts. describe puts the final counts into words.
 */
#include "faults.h"

#include <limits>
#include <vector>

namespace {

struct named_fault {
    const char* name;
    fault kind;
};
constexpr named_fault FAULT_NAMES[] = {{"gaps", FAULT_GAPS},
                                       {"repeats", FAULT_REPEATS},
                                       {"restart", FAULT_RESTART},
                                       {"spikes", FAULT_SPIKES},
                                       {"wrong-size", FAULT_WRONG_SIZE}};

// The top 53 bits scaled by 2^-53 fit a double exactly and lie in [0, 1), so p = 0 never happens
// and p = 1 always does.
bool chance(std::mt19937_64& random, double p) { return (random() >> 11) * 0x1p-53 < p; }

// Gives 0 to n - 1; n must not be 0.
std::uint64_t below(std::mt19937_64& random, std::uint64_t n) { return random() % n; }

} // namespace

bool parse_faults(std::string_view list, unsigned& faults, std::string& unknown) {
    faults = 0;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        const named_fault* known = nullptr;
        for (const named_fault& entry : FAULT_NAMES)
            if (name == entry.name) known = &entry;
        // An empty name is unknown too, so "", "gaps," and "gaps,,spikes" all fail, with unknown
        // left empty. On failure faults keeps the bits of the names before the bad one.
        if (known == nullptr) {
            unknown = name;
            return false;
        }
        faults |= known->kind;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

fault_injector make_injector(unsigned faults, std::uint64_t seed, std::uint64_t ticks) {
    fault_injector injector;
    injector.faults = faults;
    injector.random.seed(seed);
    // A run of 1000 ticks restarts at index 500. With 0 or 1 ticks the default restart_at stays.
    if (ticks > 1) injector.restart_at = ticks / 2;
    return injector;
}

fault_plan plan_tick(fault_injector& injector, std::uint64_t index) {
    fault_plan plan;
    auto& random = injector.random;
    const unsigned faults = injector.faults;
    // Every draw is made whatever the faults, so one kind's ticks do not move with another's.
    bool gap = chance(random, GAP_CHANCE), repeat = chance(random, REPEAT_CHANCE),
         spike = chance(random, SPIKE_CHANCE), wrong = chance(random, WRONG_SIZE_CHANCE);
    // Separate declarators are evaluated left to right, so the order of the eight draws is fixed.
    // Adding or moving one changes what every seed produces.
    std::uint64_t gap_length = 1 + below(random, 5), field = below(random, 9),
                  kind = below(random, 5), size = below(random, 100);
    if ((faults & FAULT_RESTART) && index == injector.restart_at) {
        plan.restart = true;
        ++injector.counts.restarts;
    }
    if (faults & FAULT_GAPS) {
        // A gap cannot start at the first tick or at the restart. One already running can still
        // cover the restart, and the plan then has both restart and skip set.
        if (injector.skipping == 0 && gap && index > 0 && !plan.restart) {
            injector.skipping = static_cast<int>(gap_length);
            ++injector.counts.gaps;
        }
        if (injector.skipping > 0) {
            // The tick that starts a gap is the first one skipped: a length of 3 drops it and the
            // next two.
            --injector.skipping;
            ++injector.counts.ticks_skipped;
            plan.skip = true;
            // A skipped tick gets no other fault from here on, and none is counted.
            return plan;
        }
    }
    if ((faults & FAULT_REPEATS) && repeat) {
        plan.repeat = true;
        ++injector.counts.repeats;
    }
    if ((faults & FAULT_SPIKES) && spike) {
        constexpr float VALUES[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
        plan.spike_field = static_cast<int>(field);
        plan.spike_value = VALUES[kind];
        ++injector.counts.spikes;
    }
    if ((faults & FAULT_WRONG_SIZE) && wrong) {
        // The draw is 0 to 99, and moving 44 and up by one closes the hole: 43 stays 43, 44
        // becomes 45, 99 becomes 100.
        plan.wrong_size = static_cast<int>(size >= 44 ? size + 1 : size); // 0 to 100, never 44
        ++injector.counts.wrong_size;
    }
    return plan;
}

std::string describe(const fault_counts& counts, unsigned faults) {
    std::vector<std::string> parts;
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    // Parts follow the chosen faults, not the counts, so a chosen kind that never struck is listed
    // with 0.
    if (faults & FAULT_GAPS)
        parts.push_back(n(counts.gaps) + " gaps (" + n(counts.ticks_skipped) + " ticks skipped)");
    if (faults & FAULT_REPEATS) parts.push_back(n(counts.repeats) + " ticks sent twice");
    if (faults & FAULT_RESTART) parts.push_back(n(counts.restarts) + " restart");
    if (faults & FAULT_SPIKES) parts.push_back(n(counts.spikes) + " spikes");
    if (faults & FAULT_WRONG_SIZE) parts.push_back(n(counts.wrong_size) + " wrong-size datagrams");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}
