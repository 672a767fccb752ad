// tolvex-source: sends telemetry datagrams to tolvex, from a scenario or a logged run, at a
// steady rate or the log's own pace, with the faults real telemetry has if asked.
#pragma once

#include "faults.h"
#include "scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct source_options {
    scenario kind = scenario::lap;
    double rate = TICKS_PER_SECOND;     // datagrams per second
    bool rate_given = false;            // a replay keeps the log's pace unless --rate is given
    std::optional<std::uint64_t> ticks; // how many to send; none: until interrupted
    std::optional<std::uint64_t> laps;
    std::string replay; // a tolvex.csv to send again
    unsigned faults = 0;
    std::uint64_t seed = 1; // of the faults and the driver's variation
    double variation = 0;   // per cent, the lap scenario's pace from lap to lap
    std::string laps_truth; // where to write the laps' starts and times
    std::string address = "127.0.0.1";
    std::uint16_t port = 4321;
    bool help = false;
};

// How a user types the program's name in a console in its folder: PowerShell runs nothing from
// the current folder without .\ before it, and cmd takes that too.
#ifdef _WIN32
inline constexpr const char* SOURCE_COMMAND = ".\\tolvex-source";
#else
inline constexpr const char* SOURCE_COMMAND = "tolvex-source";
#endif

// Fills options from the command line; false with error set when the arguments are wrong.
// --help, -h and /? ask for the help.
bool parse_source_options(int argc, const char* const* argv, source_options& options,
                          std::string& error);

std::string source_usage();

// What the window's title says while it sends: the stop first, then what, at what rate, where.
std::string source_title(const source_options& options);

// One datagram to send, and when: seconds after the first.
struct outgoing {
    std::vector<unsigned char> bytes;
    double at = 0;
};

// What a run sends, datagram by datagram, worked out as it goes (a run may have no end).
struct datagram_stream {
    std::vector<telemetry_packet> cycle; // a scenario's cycle, or the log's rows (ticks set)
    std::vector<double> pace;            // a replay at the log's pace: when each row goes
    double lap_seconds = 0;              // and how long one pass over the log takes
    bool replay = false;
    double rate = TICKS_PER_SECOND;
    std::optional<std::uint64_t> ticks;
    std::uint32_t pid = 0;
    std::uint64_t index = 0;        // of the next tick of the drive
    std::uint32_t restart_tick = 0; // the counter starts again from 0 here (0: no restart yet)
    fault_injector injector;
    std::vector<outgoing> queue; // decided, not yet handed out
    std::uint64_t datagrams = 0;
};

// Sets up the stream; reads the log to replay. False with error set (status 2) when the log
// cannot be read or is not a tolvex log.
bool prepare_stream(const source_options& options, datagram_stream& stream, std::string& error);

// The next datagram; false once the run has sent all it was asked to.
bool next_datagram(datagram_stream& stream, outgoing& out);

// When each datagram goes, in seconds from the start: at its time in the schedule, but never
// sooner than half an interval after the one before. A run that fell behind (a late start, a
// stall of a loaded machine) so catches up at up to twice its rate, with no burst, until it is
// back on schedule: its average rate holds.
struct pacer {
    double interval = 1 / TICKS_PER_SECOND; // s between datagrams at the rate asked for
    double last_sent = -1e300;              // s, when the one before went: the sender sets it
};
double send_time(const pacer& pace, double at);

// Sends until done or interrupted, then says how many datagrams it sent; returns the exit
// status.
int run_source(const source_options& options, datagram_stream& stream);
