#include "gforce_reading.h"
#include "scenario.h"
#include "source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<gforce_reading> readings_of(scenario kind) {
    std::vector<gforce_reading> readings;
    for (const telemetry_packet& packet : scenario_cycle(kind)) {
        // Through the wire as tolvex receives it: single precision.
        telemetry_packet received = decode_packet(encode_packet(packet));
        readings.push_back(compute_reading(received));
    }
    return readings;
}

TEST(Scenario, SteadySignalsGiveOneGOnTheirAxis) {
    struct {
        scenario kind;
        double surge, sway, heave;
    } cases[] = {
        {scenario::rest, 0, 0, 1},
        {scenario::surge, 1, 0, 1},
        {scenario::sway, 0, 1, 1},
        {scenario::heave, 0, 0, 2},
    };
    for (const auto& c : cases) {
        std::vector<gforce_reading> readings = readings_of(c.kind);
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_NEAR(readings[0].surge, c.surge, 1e-6);
        EXPECT_NEAR(readings[0].sway, c.sway, 1e-6);
        EXPECT_NEAR(readings[0].heave, c.heave, 1e-6);
    }
}

TEST(Scenario, RollTurnsTheOneGOfGravityOnceAroundThroughSwayAndHeave) {
    std::vector<gforce_reading> readings = readings_of(scenario::roll);
    ASSERT_EQ(readings.size(), 1000u); // 20 s
    for (const gforce_reading& r : readings) {
        EXPECT_NEAR(std::hypot(r.sway, r.heave), 1.0, 1e-6);
        EXPECT_NEAR(r.surge, 0.0, 1e-12);
    }
    EXPECT_NEAR(readings[250].sway, 1.0, 1e-6);   // a quarter turn: lying on its side
    EXPECT_NEAR(readings[500].heave, -1.0, 1e-6); // half: upside down
    EXPECT_NEAR(readings[750].sway, -1.0, 1e-6);
}

TEST(Scenario, LapLooksLikeACarOnACircuit) {
    std::vector<telemetry_packet> lap = scenario_cycle(scenario::lap);
    std::vector<gforce_reading> readings = readings_of(scenario::lap);
    double seconds = lap.size() / TICKS_PER_SECOND;
    EXPECT_GE(seconds, 30);
    EXPECT_LE(seconds, 60);

    // It starts and ends standing level: exactly 0, 0, 1.
    for (const gforce_reading& r : {readings.front(), readings.back()}) {
        EXPECT_EQ(r.surge, 0.0);
        EXPECT_EQ(r.sway, 0.0);
        EXPECT_EQ(r.heave, 1.0);
    }

    auto [min_surge, max_surge] = std::ranges::minmax(readings, {}, &gforce_reading::surge);
    auto [min_sway, max_sway] = std::ranges::minmax(readings, {}, &gforce_reading::sway);
    auto [min_heave, max_heave] = std::ranges::minmax(readings, {}, &gforce_reading::heave);
    EXPECT_NEAR(max_surge.surge, 0.4, 0.05);  // pulling away
    EXPECT_NEAR(min_surge.surge, -1.0, 0.05); // braking
    EXPECT_NEAR(max_sway.sway, 1.2, 0.1);     // left-handers
    EXPECT_NEAR(min_sway.sway, -1.2, 0.1);    // right-handers
    EXPECT_GT(max_heave.heave, 1.2);          // kerbs
    EXPECT_LT(min_heave.heave, 0.8);

    double largest_step = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        largest_step = std::max({largest_step, std::abs(readings[i].surge - readings[i - 1].surge),
                                 std::abs(readings[i].sway - readings[i - 1].sway)});
        // The nose dips under braking; in a corner the body leans out and the heading turns in.
        if (lap[i].acc_x < -0.5 * G) {
            EXPECT_GT(lap[i].pitch, 0.0) << i;
        }
        if (std::abs(lap[i].acc_y) > 0.5 * G) {
            EXPECT_GT(lap[i].roll * lap[i].acc_y, 0.0) << i;
            EXPECT_GT(lap[i].spin_z * lap[i].acc_y, 0.0) << i;
        }
    }
    EXPECT_LT(largest_step, 0.3) << "a car's load changes smoothly from tick to tick";

    // The corners add up to one turn: the next lap starts heading the same way.
    EXPECT_NEAR(lap.back().yaw, lap.front().yaw, 0.05);
    EXPECT_NEAR(std::abs(lap[lap.size() / 2].yaw), std::numbers::pi / 2,
                std::numbers::pi / 2 + 0.01);
}

// Parses the arguments after the program's name; false with error set when they are wrong.
bool parse(const std::vector<const char*>& args, source_options& options, std::string& error) {
    std::vector<const char*> argv = {"tolvex-source"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parse_source_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(SourceOptions, Accepted) {
    struct {
        std::vector<const char*> args;
        scenario kind;
        double rate;
        std::optional<std::uint64_t> ticks;
        const char* address;
        std::uint16_t port;
    } cases[] = {
        {{}, scenario::lap, 50, std::nullopt, "127.0.0.1", 4321},
        {{"--scenario", "roll", "--laps", "2"}, scenario::roll, 50, 2000, "127.0.0.1", 4321},
        {{"--duration", "2.5", "--rate", "1000"}, scenario::lap, 1000, 125, "127.0.0.1", 4321},
        {{"--scenario", "heave", "--address", "10.0.0.255", "--port", "5000"},
         scenario::heave,
         50,
         std::nullopt,
         "10.0.0.255",
         5000},
    };
    for (const auto& c : cases) {
        source_options options;
        std::string error;
        ASSERT_TRUE(parse(c.args, options, error)) << error;
        EXPECT_EQ(options.kind, c.kind);
        EXPECT_EQ(options.rate, c.rate);
        EXPECT_EQ(options.ticks, c.ticks);
        EXPECT_EQ(options.address, c.address);
        EXPECT_EQ(options.port, c.port);
    }
}

TEST(SourceOptions, RejectedWithAReason) {
    struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--rate", "0"}, "--rate takes a number from 1 to 1000000, not '0'"},
        {{"--rate", "50x"}, "--rate takes a number from 1 to 1000000, not '50x'"},
        {{"--rate", "nan"}, "--rate takes a number from 1 to 1000000, not 'nan'"},
        {{"--laps", "-1"}, "--laps takes a whole number from 1 to 1000000, not '-1'"},
        {{"--duration", "0"}, "--duration takes a number of seconds above 0, not '0'"},
        {{"--scenario", "drift"},
         "--scenario takes lap, rest, surge, sway, heave or roll, not 'drift'"},
        {{"--address", "127.0.0.256"},
         "--address takes an IPv4 address such as 127.0.0.1, not '127.0.0.256'"},
        {{"--address", "localhost"},
         "--address takes an IPv4 address such as 127.0.0.1, not 'localhost'"},
        {{"--address", "1.2.3"}, "--address takes an IPv4 address such as 127.0.0.1, not '1.2.3'"},
        {{"--port", "65536"}, "--port takes a port from 1 to 65535, not '65536'"},
        {{"--port"}, "--port needs a value"},
        {{"--laps", "1", "--duration", "3"}, "--laps and --duration cannot be used together"},
        {{"--scenario", "rest", "--laps", "1"},
         "--laps needs a scenario that repeats: lap or roll"},
        {{"lap"}, "unknown argument 'lap'"},
        {{"-h"}, "unknown argument '-h'"},
    };
    for (const auto& c : cases) {
        source_options options;
        std::string error;
        EXPECT_FALSE(parse(c.args, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
