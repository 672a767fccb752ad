#include "csv_log.h"
#include "gforce_reading.h"
#include "replay.h"
#include "scenario.h"
#include "source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>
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
    // On the way it faces every way once: each quarter of the circle is met.
    bool faced[4] = {};
    for (const telemetry_packet& p : lap) {
        double heading = std::remainder(p.yaw, 2 * std::numbers::pi) + std::numbers::pi;
        faced[std::min(3, static_cast<int>(heading / (std::numbers::pi / 2)))] = true;
    }
    for (int quarter = 0; quarter < 4; ++quarter) EXPECT_TRUE(faced[quarter]) << quarter;
}

// A driver's laps: each differs from the plain lap and from the others by about the variation
// asked for, still starts and ends standing and turns once around; 0 % is the plain lap, and the
// same seed the same laps.
TEST(Scenario, VariedLapsDifferAsADriversDo) {
    const std::vector<telemetry_packet> plain = scenario_cycle(scenario::lap);
    auto bytes = [](const std::vector<telemetry_packet>& lap) {
        std::vector<unsigned char> out;
        for (const telemetry_packet& p : lap) {
            auto b = encode_packet(p);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    for (const auto& lap : varied_laps(3, 0, 1)) EXPECT_EQ(bytes(lap), bytes(plain));

    for (double percent : {2.0, 5.0, MAX_VARIATION_PERCENT}) {
        SCOPED_TRACE(percent);
        const auto laps = varied_laps(20, percent, 7);
        std::set<std::size_t> lengths;
        double largest = 0;
        for (const auto& lap : laps) {
            lengths.insert(lap.size());
            largest = std::max(largest, std::abs(static_cast<double>(lap.size()) -
                                                 static_cast<double>(plain.size())) /
                                            TICKS_PER_SECOND);
            for (const telemetry_packet* p : {&lap.front(), &lap.back()}) {
                gforce_reading r = compute_reading(*p);
                EXPECT_EQ(r.surge, 0.0);
                EXPECT_EQ(r.sway, 0.0);
            }
            EXPECT_NEAR(lap.back().yaw, lap.front().yaw, 0.1);
        }
        EXPECT_GE(lengths.size(), 15u) << "laps of different times";
        // Of the plain lap's 50 s: about half a second per per cent, at most.
        EXPECT_GT(largest, 0.2 * percent);
        EXPECT_LT(largest, 0.6 * percent);
        EXPECT_EQ(bytes(varied_laps(2, percent, 7)[1]), bytes(laps[1]));
        EXPECT_NE(bytes(varied_laps(2, percent, 8)[1]), bytes(laps[1]));
    }
}

// The laps sent and the truth written of them: every complete lap, one after another.
TEST(Scenario, LapTruthListsTheCompleteLaps) {
    lap_drive drive;
    drive.lap_ticks = {100, 150, 125};
    drive.cycle.resize(375);
    EXPECT_EQ(ticks_of_laps(drive, 2), 250u);
    EXPECT_EQ(ticks_of_laps(drive, 4), 475u); // past the distinct laps, the first again
    EXPECT_EQ(lap_truth(drive, 474),
              "Lap,Start,Time\n1,0.000000,2.000000\n2,2.000000,3.000000\n3,5.000000,2.500000\n");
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
        // Rounded to the nearest tick, not cut: 2.3 s is 115 datagrams.
        {{"--duration", "2.3"}, scenario::lap, 50, 115, "127.0.0.1", 4321},
        {{"--duration", "0.01"}, scenario::lap, 50, 1, "127.0.0.1", 4321},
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
        {{"--duration", "0"},
         "--duration takes at least 0.01 seconds (one datagram, rounded), not '0'"},
        {{"--scenario", "drift"},
         "--scenario takes lap, rest, surge, sway, heave or roll, not 'drift'"},
        {{"--address", "127.0.0.256"},
         "--address takes an IPv4 address such as 127.0.0.1, not '127.0.0.256'"},
        {{"--address", "localhost"},
         "--address takes an IPv4 address such as 127.0.0.1, not 'localhost'"},
        {{"--address", "1.2.3"}, "--address takes an IPv4 address such as 127.0.0.1, not '1.2.3'"},
        {{"--port", "65536"}, "--port takes a port from 1 to 65535, not '65536'"},
        {{"--port", "0"}, "--port takes a port from 1 to 65535, not '0'"},
        {{"--port"}, "--port needs a value"},
        {{"--laps", "1", "--duration", "3"}, "--laps and --duration cannot be used together"},
        {{"--scenario", "rest", "--laps", "1"},
         "--laps needs a scenario that repeats: lap or roll"},
        {{"lap"}, "unknown argument 'lap'"},
        {{"--address", "127.0.0.01"},
         "--address takes an IPv4 address such as 127.0.0.1, not '127.0.0.01'"},
        {{"--duration", "0.009"},
         "--duration takes at least 0.01 seconds (one datagram, rounded), not '0.009'"},
        {{"--duration", "1e-300"},
         "--duration takes at least 0.01 seconds (one datagram, rounded), not '1e-300'"},
        {{"--faults", "gaps,drops"},
         "--faults takes gaps, repeats, restart, spikes or wrong-size, comma-separated, not "
         "'gaps,drops'"},
        {{"--seed", "-3"}, "--seed takes a whole number, not '-3'"},
        {{"--replay", "a.csv", "--scenario", "lap"},
         "--replay and --scenario cannot be used together"},
        {{"--replay", "a.csv", "--duration", "5"},
         "--replay plays the log once, or --laps N times, not for a --duration"},
        {{"-help"}, "unknown argument '-help'"},
        {{"--variation", "10.5"}, "--variation takes a per cent from 0 to 10, not '10.5'"},
        {{"--variation", "-1"}, "--variation takes a per cent from 0 to 10, not '-1'"},
        {{"--variation", "3", "--scenario", "roll"},
         "--variation and --laps-truth are for the lap scenario"},
        {{"--replay", "a.csv", "--laps-truth", "t.csv", "--laps", "2"},
         "--variation and --laps-truth are for the lap scenario"},
        {{"--laps-truth", "t.csv"}, "--laps-truth needs --laps or --duration"},
        {{"--laps-truth", ""}, "--laps-truth takes a file to write the laps to, not ''"},
    };
    for (const auto& c : cases) {
        source_options options;
        std::string error;
        EXPECT_FALSE(parse(c.args, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// Every way of asking for help gets it, whatever comes before or after.
TEST(SourceOptions, HelpOnAnyOfItsSpellings) {
    const std::vector<const char*> cases[] = {
        {"--help"}, {"-h"}, {"/?"}, {"--rate", "1000", "-h", "--bogus"}};
    for (const auto& args : cases) {
        source_options options;
        std::string error;
        EXPECT_TRUE(parse(args, options, error)) << error;
        EXPECT_TRUE(options.help) << args.back();
    }
}

// The help's first line says how to run the program where it is typed; its fault rates are
// those the injector uses (1 %, 1 %, 0.5 %, 0.5 %, a restart after 60 s), and it fits an
// 80-column console (where a line of 80 would leave a blank line after it).
TEST(SourceOptions, HelpSaysHowToRunItAndTheFaultRates) {
    const std::string usage = source_usage();
#ifdef _WIN32
    EXPECT_TRUE(usage.starts_with("Usage: .\\tolvex-source [options]   (from PowerShell")) << usage;
#else
    EXPECT_TRUE(usage.starts_with("Usage: tolvex-source [options]\n")) << usage;
#endif
    for (const char* documented :
         {"gaps: 1 % of ticks start a gap", "repeats: 1 % of datagrams are sent twice",
          "halfway (after 60 s", "spikes: 0.5 % of datagrams get one value",
          "wrong-size: 0.5 % of ticks add a datagram", "--help, -h, /?"})
        EXPECT_NE(usage.find(documented), std::string::npos) << documented;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The window's title: the stop within the first 30 characters, then what, how fast and where.
TEST(SourceOptions, TitleSaysTheStopThenWhatHowFastAndWhere) {
    struct {
        std::vector<const char*> args;
        const char* title;
    } cases[] = {
        {{}, "tolvex-source - Ctrl+C stops - sending lap at 50 datagrams/s to 127.0.0.1:4321"},
        {{"--scenario", "roll", "--rate", "1000", "--faults", "gaps", "--port", "5000"},
         "tolvex-source - Ctrl+C stops - sending roll with faults at 1000 datagrams/s to "
         "127.0.0.1:5000"},
        {{"--replay", "run.csv"},
         "tolvex-source - Ctrl+C stops - sending run.csv at the log's pace to 127.0.0.1:4321"},
        {{"--replay", "run.csv", "--rate", "12.5", "--address", "10.0.0.2"},
         "tolvex-source - Ctrl+C stops - sending run.csv at 12.5 datagrams/s to 10.0.0.2:4321"},
    };
    for (const auto& c : cases) {
        source_options options;
        std::string error;
        ASSERT_TRUE(parse(c.args, options, error)) << error;
        EXPECT_EQ(source_title(options), c.title);
        EXPECT_LE(source_title(options).find("Ctrl+C stops") + 12, 30u);
    }
}

// --- replaying a log ---------------------------------------------------------------------------

std::string log_of(const std::vector<std::string>& rows) {
    std::string text = "Time,Surge,Sway,Heave\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// What tolvex logs for a datagram tolvex-source sends.
std::string logged(const telemetry_packet& sent) {
    telemetry_packet received = decode_packet(encode_packet(sent));
    return csv_row(received.tick, compute_reading(received));
}

// The demo lap as tolvex logs it, sent again and logged again: every row comes back to the last
// digit, as do the values a log also holds (rest, nan, inf, -inf, a negative zero, 12 g).
TEST(Replay, EveryRowOfTheLapComesBackAsItWasLogged) {
    std::vector<std::string> rows;
    std::vector<telemetry_packet> lap = scenario_cycle(scenario::lap);
    for (std::uint32_t tick = 0; tick < lap.size(); ++tick) {
        lap[tick].tick = tick;
        rows.push_back(logged(lap[tick]));
    }
    for (const char* row :
         {"100.000000,0.000000,0.000000,1.000000", "100.020000,nan,inf,-inf",
          "100.040000,-0.000000,0.000000,-0.000000", "100.060000,12.345678,-12.999999,13.000001",
          "85899345.900000,-1.015000,0.250000,0.877583"})
        rows.push_back(row);
    replay_log log;
    std::string error;
    ASSERT_TRUE(parse_replay_log(log_of(rows), log, error)) << error;
    ASSERT_EQ(log.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(logged(replay_packet(log.rows[i])), rows[i]) << "row " << i;
}

// Beyond what single precision can resolve, as close as it allows; beyond its range, inf.
TEST(Replay, HugeValuesComeBackAsCloseAsSinglePrecisionAllows) {
    for (double value : {25.123456, -77.654321, 1e6, 1e30}) {
        log_row_values row{0, {value, 0, 1}};
        telemetry_packet received = decode_packet(encode_packet(replay_packet(row)));
        double surge = compute_reading(received).surge;
        EXPECT_LE(std::abs(surge - value), std::abs(value) * 1e-7) << value;
    }
    log_row_values huge{0, {1e300, 0, 1}};
    EXPECT_EQ(compute_reading(decode_packet(encode_packet(replay_packet(huge)))).surge,
              std::numeric_limits<double>::infinity());
}

TEST(Replay, ReadsLogsAsTheViewerDoes) {
    struct {
        std::string text;
        std::size_t rows;
        bool cut;
        const char* error;
    } cases[] = {
        {log_of({"0.000000,0,0,1", "0.020000,0,0,1"}), 2, false, ""},
        {"Time,Surge,Sway,Heave\r\n0.000000,0,0,1\r\n\r\n", 1, false, ""},
        {log_of({"0.000000,0,0,1"}) + "0.020000,0.12,0,0.88", 1, true, ""}, // cut short
        {"Time;Surge\n", 0, false,
         "line 1: not a tolvex log: the header is 'Time;Surge', expected 'Time,Surge,Sway,Heave'"},
        {log_of({"0.000000,0,0,1", "0.020000,0x1F,0,1"}), 0, false,
         "line 3: '0x1F' in the Surge column is not a number"},
        {log_of({"0.000000,1e5,0,1"}), 0, false,
         "line 2: '1e5' in the Surge column is not a number"},
        {log_of({"0.000000,1.,0,1"}), 0, false, "line 2: '1.' in the Surge column is not a number"},
        {log_of({"0.000000,0,0"}), 0, false,
         "line 2: expected 4 values separated by commas, found 3"},
        {log_of({"0.000000,0,0,1", "", "0.040000,0,0,1"}), 0, false,
         "line 3: an empty line among the rows"},
        {log_of({"-1.000000,0,0,1"}), 0, false,
         "line 2: the Time '-1.000000' is no time tolvex logs"},
        {"", 0, false, "the file is empty, not a tolvex log"},
    };
    for (const auto& c : cases) {
        replay_log log;
        std::string error;
        bool read = parse_replay_log(c.text, log, error);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(read, error.empty());
        if (!read) continue;
        EXPECT_EQ(log.rows.size(), c.rows) << c.text;
        EXPECT_EQ(log.cut_last_line, c.cut) << c.text;
    }
}

// The one grammar of the log, as a table of rows that the viewer's reader is held to as well.
TEST(Replay, ReadsTheLogGrammarAsEveryReaderDoes) {
    std::ifstream cases(TOLVEX_LOG_GRAMMAR_CASES);
    ASSERT_TRUE(cases) << TOLVEX_LOG_GRAMMAR_CASES;
    bool any = false;
    for (std::string line; std::getline(cases, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        any = true;
        const std::string verdict = line.substr(0, line.find('\t'));
        const std::string row = line.substr(line.find('\t') + 1);
        SCOPED_TRACE(row.substr(0, 80));
        replay_log log;
        std::string error;
        bool read = parse_replay_log(std::string(LOG_HEADER) + "\n" + row + "\n", log, error);
        EXPECT_EQ(read, verdict == "read") << error;
        if (!read || verdict != "read") continue;
        // Each value is the number its text is.
        std::vector<double> expected;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, ',');)
            expected.push_back(std::strtod(field.c_str(), nullptr));
        ASSERT_EQ(expected.size(), 4u);
        const log_row_values& got = log.rows.at(0);
        const double values[] = {got.time, got.reading.surge, got.reading.sway, got.reading.heave};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isnan(values[i])
                            ? std::isnan(expected[i])
                            : values[i] == expected[i] &&
                                  std::signbit(values[i]) == std::signbit(expected[i]))
                << i << ": " << values[i] << " for " << expected[i];
    }
    EXPECT_TRUE(any) << "no cases in " << TOLVEX_LOG_GRAMMAR_CASES;
}

// --- what a run sends ----------------------------------------------------------------------------

struct sent_datagram {
    std::vector<unsigned char> bytes;
    double at;
    telemetry_packet packet; // when 44 bytes long
};

std::vector<sent_datagram> run_of(source_options options) {
    datagram_stream stream;
    std::string error;
    EXPECT_TRUE(prepare_stream(options, stream, error)) << error;
    std::vector<sent_datagram> sent;
    for (outgoing out; next_datagram(stream, out);) {
        sent_datagram d{out.bytes, out.at, {}};
        if (out.bytes.size() == PACKET_SIZE)
            d.packet = decode_packet(
                std::span<const unsigned char, PACKET_SIZE>(out.bytes.data(), PACKET_SIZE));
        sent.push_back(d);
    }
    return sent;
}

source_options faulty(unsigned faults, std::uint64_t seed = 7) {
    source_options options;
    options.kind = scenario::rest;
    options.ticks = 20000;
    options.faults = faults;
    options.seed = seed;
    return options;
}

// Which spike a datagram carries: "nan", "inf", "-inf", "1e30" or "-1e30"; empty for none.
std::string spike_in(const telemetry_packet& p) {
    for (double v :
         {p.yaw, p.pitch, p.roll, p.spin_x, p.spin_y, p.spin_z, p.acc_x, p.acc_y, p.acc_z}) {
        if (std::isnan(v)) return "nan";
        if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
        if (std::abs(v) > 1e20) return v > 0 ? "1e30" : "-1e30";
    }
    return "";
}

// Each fault does what it says to the datagrams, as often as its rate says, and nothing else.
TEST(Faults, EachKindShowsInWhatIsSent) {
    struct {
        unsigned faults;
        double rate; // of the 20,000 ticks, expected share of the effect
    } cases[] = {{0, 0},
                 {FAULT_GAPS, GAP_CHANCE},
                 {FAULT_REPEATS, REPEAT_CHANCE},
                 {FAULT_RESTART, 0},
                 {FAULT_SPIKES, SPIKE_CHANCE},
                 {FAULT_WRONG_SIZE, WRONG_SIZE_CHANCE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        std::vector<sent_datagram> sent = run_of(faulty(c.faults));
        std::size_t gaps = 0, skipped = 0, repeats = 0, restarts = 0, spikes = 0, odd = 0;
        std::set<std::string> spike_kinds;
        std::uint32_t previous = 0;
        bool first = true;
        for (const sent_datagram& d : sent) {
            if (d.bytes.size() != PACKET_SIZE) {
                ++odd;
                continue;
            }
            std::uint32_t tick = d.packet.tick;
            if (!first && tick == previous) ++repeats;
            if (!first && tick > previous + 1) ++gaps, skipped += tick - previous - 1;
            if (!first && tick < previous) ++restarts;
            if (std::string spike = spike_in(d.packet); !spike.empty())
                ++spikes, spike_kinds.insert(spike);
            EXPECT_DOUBLE_EQ(d.at, (tick + (restarts ? 10000 : 0)) / TICKS_PER_SECOND);
            previous = tick, first = false;
        }
        auto near = [&](std::size_t count, unsigned kind) {
            if (!(c.faults & kind)) return count == 0;
            return std::abs(static_cast<double>(count) - 20000 * c.rate) < 20000 * c.rate * 0.3;
        };
        EXPECT_TRUE(near(gaps, FAULT_GAPS)) << gaps << " gaps";
        EXPECT_TRUE(near(repeats, FAULT_REPEATS)) << repeats << " repeats";
        EXPECT_TRUE(near(spikes, FAULT_SPIKES)) << spikes << " spikes";
        EXPECT_TRUE(near(odd, FAULT_WRONG_SIZE)) << odd << " wrong-size";
        EXPECT_EQ(restarts, c.faults & FAULT_RESTART ? 1u : 0u);
        // Every kind of spike a sensor or a plug-in can send, not only some.
        EXPECT_EQ(spike_kinds.size(), c.faults & FAULT_SPIKES ? 5u : 0u);
        EXPECT_EQ(sent.size(), 20000 - skipped + repeats + odd);
        if (c.faults & FAULT_GAPS) {
            EXPECT_LE(skipped, gaps * 5);
        }
    }
}

TEST(Faults, TheSameSeedGivesTheSameRun) {
    unsigned all = FAULT_GAPS | FAULT_REPEATS | FAULT_RESTART | FAULT_SPIKES | FAULT_WRONG_SIZE;
    auto bytes = [](const std::vector<sent_datagram>& run) {
        std::vector<std::vector<unsigned char>> out;
        for (const sent_datagram& d : run) out.push_back(d.bytes);
        return out;
    };
    EXPECT_EQ(bytes(run_of(faulty(all, 42))), bytes(run_of(faulty(all, 42))));
    EXPECT_NE(bytes(run_of(faulty(all, 42))), bytes(run_of(faulty(all, 43))));
}

// When a run's datagrams go, with the clock held up where a case says (a late start, a stall):
// on schedule where it can be, a little late without moving the schedule, and after falling
// behind, on from then at the rate: never a burst of the missed datagrams.
TEST(Pacing, OnScheduleAndNeverABurst) {
    struct {
        const char* name;
        std::vector<const char*> args;
        std::vector<std::string> replayed; // rows of a log to replay, if any
        double late_start;                 // s
        std::size_t stall_after;           // the clock stalls after this datagram
        double stall;                      // s
        std::vector<double> sent;          // when the first datagrams go, s
    } cases[] = {
        {"50 per second", {}, {}, 0, 0, 0, {0, 0.02, 0.04, 0.06, 0.08}},
        {"1000 per second", {"--rate", "1000"}, {}, 0, 0, 0, {0, 0.001, 0.002, 0.003}},
        // Behind, it catches up at twice the rate: half an interval apart, no closer.
        {"a late start", {}, {}, 0.62, 0, 0, {0.62, 0.63, 0.64, 0.65}},
        {"late by less than a datagram's interval", {}, {}, 0.015, 0, 0, {0.015, 0.025, 0.04}},
        {"a stall", {}, {}, 0, 1, 0.5, {0, 0.02, 0.52, 0.53, 0.54}},
        {"a stall at 1000 per second",
         {"--rate", "1000"},
         {},
         0,
         0,
         0.01,
         {0, 0.01, 0.0105, 0.011}},
        {"a replay at the log's pace keeps its gap",
         {},
         {"10.000000,0,0,1", "10.020000,0,0,1", "10.100000,0,0,1", "10.120000,0,0,1"},
         0,
         0,
         0,
         {0, 0.02, 0.10, 0.12}},
    };
    const std::string path =
        (std::filesystem::temp_directory_path() / "tolvex-pacing-test.csv").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> args = c.args;
        if (!c.replayed.empty()) {
            std::ofstream(path, std::ios::binary) << log_of(c.replayed);
            args.insert(args.end(), {"--replay", path.c_str()});
        }
        source_options options;
        std::string error;
        ASSERT_TRUE(parse(args, options, error)) << error;
        datagram_stream stream;
        ASSERT_TRUE(prepare_stream(options, stream, error)) << error;
        pacer pace{1 / options.rate};
        double clock = c.late_start;
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            outgoing datagram;
            ASSERT_TRUE(next_datagram(stream, datagram));
            clock = std::max(clock, send_time(pace, datagram.at));
            pace.last_sent = clock;
            EXPECT_NEAR(clock, c.sent[i], 1e-9) << "datagram " << i;
            if (i == c.stall_after) clock += c.stall;
        }
    }
    std::filesystem::remove(path);
}

// A stall of a loaded machine is made up: the run is back on its schedule, so its average rate
// holds, without ever sending two datagrams closer than half an interval.
TEST(Pacing, AStallIsMadeUpWithoutABurst) {
    pacer pace{1 / TICKS_PER_SECOND};
    double clock = 0, previous = -1;
    for (int i = 0; i < 500; ++i) {
        double at = i / TICKS_PER_SECOND;
        clock = std::max(clock, send_time(pace, at));
        pace.last_sent = clock;
        if (i > 0) {
            EXPECT_GE(clock - previous, 0.01 - 1e-9) << i;
        }
        previous = clock;
        if (i == 100) clock += 1.0; // the machine stalls for a second
    }
    EXPECT_NEAR(clock, 499 / TICKS_PER_SECOND, 1e-9) << "still behind at the end";
}

// --variation sends the varied laps, as many as asked; --laps-truth says when each began.
TEST(Source, VariedLapsAreSentWithTheirTruth) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "tolvex-laps-truth-test.csv").string();
    source_options options;
    std::string error;
    ASSERT_TRUE(
        parse({"--laps", "3", "--variation", "4", "--seed", "9", "--laps-truth", path.c_str()},
              options, error))
        << error;
    std::vector<sent_datagram> sent = run_of(options);
    const auto laps = varied_laps(3, 4, 9);
    ASSERT_EQ(sent.size(), laps[0].size() + laps[1].size() + laps[2].size());
    std::ifstream in(path);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header, "Lap,Start,Time");
    std::size_t start = 0;
    for (std::size_t lap = 0; lap < 3; ++lap) {
        ASSERT_TRUE(std::getline(in, line));
        char expected[80];
        std::snprintf(expected, sizeof expected, "%zu,%.6f,%.6f", lap + 1, start / TICKS_PER_SECOND,
                      laps[lap].size() / TICKS_PER_SECOND);
        EXPECT_EQ(line, expected);
        EXPECT_EQ(sent[start].packet.tick, start);
        EXPECT_EQ(sent[start].packet.acc_x, static_cast<float>(laps[lap][0].acc_x));
        start += laps[lap].size();
    }
    EXPECT_FALSE(std::getline(in, line));
    in.close(); // Windows removes no open file
    std::filesystem::remove(path);

    options.laps_truth =
        (std::filesystem::temp_directory_path() / "no-such-dir" / "t.csv").string();
    datagram_stream stream;
    EXPECT_FALSE(prepare_stream(options, stream, error));
    EXPECT_EQ(error.rfind("cannot write " + options.laps_truth + ": ", 0), 0u) << error;
}

// A replay keeps the log's pace: its gaps, and a restart one tick long; --laps repeats it.
TEST(Replay, PacesByTheLogsOwnTimes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "tolvex-replay-pace-test.csv").string();
    std::ofstream(path, std::ios::binary)
        << log_of({"10.000000,0,0,1", "10.020000,0,0,1", "10.100000,0,0,1", "0.000000,0,0,1",
                   "0.020000,0,0,1"});
    source_options options;
    options.replay = path;
    options.laps = 2;
    std::vector<sent_datagram> sent = run_of(options);
    std::filesystem::remove(path);
    ASSERT_EQ(sent.size(), 10u);
    const double pace[] = {0, 0.02, 0.10, 0.12, 0.14};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_NEAR(sent[i].at, pace[i % 5] + (i / 5) * 0.16, 1e-9) << i;
        const std::uint32_t ticks[] = {500, 501, 505, 0, 1};
        EXPECT_EQ(sent[i].packet.tick, ticks[i % 5]);
    }
}

} // namespace
