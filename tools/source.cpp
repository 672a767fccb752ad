/*
 * Turns command-line options into a timed run of UDP telemetry datagrams. parse_source_options
 * fills the options from one table that also makes the help; prepare_stream makes a stream of
 * them: a cycle of packets, their pace, an end and a fault injector; run_source sends what
 * next_datagram draws from that stream, each at its due time. The calls need this order:
 * prepare_stream relies on combinations the parser has refused, and next_datagram on a cycle that
 * is not empty. Due times are seconds from the start of sending, so building a datagram needs no
 * clock.
 */
#include "source.h"

#include "output.h"
#include "platform.h"
#include "platform_sender.h"
#include "replay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// The help and the refusal text of --rate spell this limit out by hand, so the three change
// together.
constexpr double MAX_RATE = 1'000'000;
// A sleep is cut into slices this long so an interrupt is acted on promptly at low rates.
constexpr auto LONGEST_SLEEP = std::chrono::milliseconds(100);

// The whole text must be the number: "50x" reads as 50 but stops at the x, so it is refused, with
// 50 already stored in value. Leading spaces and a plus sign are refused too. A double may come
// out as nan or inf, which is why callers write their range checks so that nan fails them.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Four decimal numbers from 0 to 255, without leading zeros (which some systems read as octal),
// as inet_pton takes them.
bool valid_ipv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        // The first three parts end at a dot, the last takes all that remains. In "1.2.3.4.5" the
        // last part is "4.5", which parse_number refuses at its dot.
        std::size_t end = part < 3 ? text.find('.') : text.size();
        // No dot, an empty part as in "1..2.3", or more than three digits.
        if (end == std::string_view::npos || end == 0 || end > 3) return false;
        // A lone "0" passes; "01" does not.
        if (end > 1 && text[0] == '0') return false;
        unsigned value;
        if (!parse_number(text.substr(0, end), value) || value > 255) return false;
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    return text.empty();
}

// The steady clock does not jump when the system's time is set, so a run's pace is unaffected.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits until a datagram due at `at` may go. Deadlines count from the start, not from the last
// send, so the rate does not drift; after a late start or a stall the run catches up
// (send_time).
void wait_to_send(pacer& pace, double at, std::chrono::steady_clock::time_point start) {
    // Fixed before the loop, since last_sent changes only when the wait is over.
    const double when = send_time(pace, at);
    // A stop request ends the wait without touching last_sent. The caller can't tell the two
    // endings apart, so it asks stop_requested again before sending.
    while (!stop_requested()) {
        double now = seconds_since(start);
        if (when <= now) {
            pace.last_sent = now; // the next one counts from when this one really goes
            return;
        }
        // The loop reads the clock again after each slice, so a sleep that ends early only costs
        // another turn. At one datagram per second the wait is about ten slices of 100 ms.
        precise_sleep(
            std::min<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::duration<double>(when - now)),
                                               LONGEST_SLEEP));
    }
}

// "1 %", "0.5 %": a fault's chance per tick as the help states it.
std::string percent(double chance) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", chance * 100);
    return text;
}

// What the options said, before the checks that weigh several of them together.
struct given_options {
    // The caller's own options, written as each value is read: after a refusal they hold whatever
    // was read up to then.
    source_options& options;
    std::optional<std::uint64_t> laps;
    std::optional<double> duration;
    // Needed because lap is also the default: the kind alone can't show that --scenario was given,
    // which --replay refuses.
    bool scenario_given = false;
};

// Made from SCENARIOS, so a new scenario appears in the help by itself; the list in the --scenario
// entry's refusal text is typed by hand.
std::string scenario_lines() {
    std::string lines;
    for (const scenario_info& info : SCENARIOS)
        lines += std::string("      ") + info.name + ": " + info.description + "\n";
    return lines;
}

// The chances and the restart time follow their constants. The other figures, such as 1 to 5 ticks
// or 0 to 100 bytes, are plain text and must be kept in step with the injector.
std::string fault_lines() {
    return "      gaps: " + percent(GAP_CHANCE) +
           " of ticks start a gap of 1 to 5 ticks not sent\n" +
           "      repeats: " + percent(REPEAT_CHANCE) + " of datagrams are sent twice\n" +
           "      restart: the tick counter starts again from 0 once, halfway (after " +
           std::to_string(RESTART_TICKS / static_cast<std::uint64_t>(TICKS_PER_SECOND)) +
           " s\n        when the run has no end)\n" + "      spikes: " + percent(SPIKE_CHANCE) +
           " of datagrams get one value of nan, inf, -inf, 1e30 or -1e30\n" +
           "      wrong-size: " + percent(WRONG_SIZE_CHANCE) +
           " of ticks add a datagram of 0 to 100 bytes, never 44\n";
}

// One option: how it is written, what its help says (lines after the first indented under it;
// `more` adds computed lines), what a wrong value is told, and what a value does.
struct option_entry {
    const char* name;
    const char* value;
    const char* help;
    // Null where the help text is complete as it stands.
    std::string (*more)();
    // Completes the sentence "--rate takes ..., not '...'", so it reads as a noun phrase.
    const char* expected;
    // False refuses the value and ends the parsing, so an entry may store a value before checking
    // it.
    bool (*apply)(std::string_view value, given_options& given);
};

// The parser and the help are both made from this table.
const option_entry OPTIONS[] = {
    {"--scenario", "NAME", "what to send (default lap):", scenario_lines,
     "lap, rest, surge, sway, heave or roll",
     [](std::string_view value, given_options& given) {
         given.scenario_given = true;
         for (const scenario_info& info : SCENARIOS) {
             if (value != info.name) continue;
             given.options.kind = info.kind;
             return true;
         }
         return false;
     }},
    {"--replay", "FILE",
     "send a tolvex.csv again, a datagram per row at the log's\n"
     "own pace (its gaps and restarts kept): tolvex logs each\n"
     "row again as it was, to the last digit within about 13 g\n"
     "(nan, inf and -inf too); beyond, as close as single\n"
     "precision allows",
     nullptr, "a tolvex.csv to send again",
     [](std::string_view value, given_options& given) {
         // Only an empty name is refused here; the file is first opened in prepare_stream.
         given.options.replay = value;
         return !value.empty();
     }},
    {"--rate", "N",
     "datagrams per second, 1 to 1000000 (default 50, real time;\n"
     "a replay: the log's pace); a higher rate plays the drive\n"
     "faster. A run held up catches up at up to twice its rate,\n"
     "never in a burst",
     nullptr, "a number from 1 to 1000000",
     [](std::string_view value, given_options& given) {
         // Tells a given 50 from the default 50: a replay keeps the log's own pace only when no
         // rate was given.
         given.options.rate_given = true;
         return parse_number(value, given.options.rate) && given.options.rate >= 1 &&
                given.options.rate <= MAX_RATE;
     }},
    {"--laps", "N", "stop after N laps (turns, for roll; passes over a replay)", nullptr,
     "a whole number from 1 to 1000000",
     [](std::string_view value, given_options& given) {
         std::uint64_t count = 0;
         // The upper limit also keeps laps times ticks per lap far inside 64 bits: a million turns
         // of roll, 1000 ticks each, are 1e9 ticks.
         if (!parse_number(value, count) || count == 0 || count > 1'000'000) return false;
         given.laps = count;
         return true;
     }},
    {"--duration", "S", "stop after S seconds of drive (S x 50 datagrams)", nullptr,
     "at least 0.01 seconds (one datagram, rounded)",
     [](std::string_view value, given_options& given) {
         double seconds = 0;
         // Rounded to whole datagrams of 0.02 s: less than half of one is none.
         if (!parse_number(value, seconds) || !(seconds <= 1e8) ||
             std::llround(seconds * TICKS_PER_SECOND) < 1)
             return false;
         given.duration = seconds;
         return true;
     }},
    {"--faults", "LIST", "inject faults, comma-separated, each at its rate per tick:", fault_lines,
     "gaps, repeats, restart, spikes or wrong-size, comma-separated",
     [](std::string_view value, given_options& given) {
         std::string unknown;
         // What parse_faults leaves in unknown is not used: the refusal quotes the whole list as
         // it was typed.
         return parse_faults(value, given.options.faults, unknown);
     }},
    {"--seed", "N", "the faults' seed (default 1): same seed, same faults", nullptr,
     "a whole number",
     [](std::string_view value, given_options& given) {
         // The same seed also draws the laps of --variation, through drive_laps.
         return parse_number(value, given.options.seed);
     }},
    {"--variation", "P",
     "the lap's pace varies by up to P per cent (0 to 10) per\n"
     "corner and straight, lap after lap, from --seed",
     nullptr, "a per cent from 0 to 10",
     [](std::string_view value, given_options& given) {
         return parse_number(value, given.options.variation) && given.options.variation >= 0 &&
                given.options.variation <= MAX_VARIATION_PERCENT;
     }},
    {"--laps-truth", "FILE", "write each complete lap's start and lap time (s) to FILE", nullptr,
     "a file to write the laps to",
     [](std::string_view value, given_options& given) {
         given.options.laps_truth = value;
         return !value.empty();
     }},
    {"--address", "IP", "where to send (default 127.0.0.1)", nullptr,
     "an IPv4 address such as 127.0.0.1",
     [](std::string_view value, given_options& given) {
         given.options.address = value;
         return valid_ipv4(value);
     }},
    {"--port", "N", "UDP port to send to (default 4321)", nullptr, "a port from 1 to 65535",
     [](std::string_view value, given_options& given) {
         // No upper limit is tested here: from_chars refuses a number that the type of
         // options.port cannot hold, so the limit follows that type.
         return parse_number(value, given.options.port) && given.options.port != 0;
     }},
};

// Only the exact spelling matches, so "--rate=50" is unknown. The pointer is into the static table
// and stays valid.
const option_entry* option_named(std::string_view name) {
    for (const option_entry& entry : OPTIONS)
        if (name == entry.name) return &entry;
    return nullptr;
}

} // namespace

std::string source_usage() {
    std::string usage = std::string("Usage: ") + SOURCE_COMMAND + " [options]";
#ifdef _WIN32
    usage += "   (from PowerShell; cmd needs no .\\)";
#endif
    usage += "\n"
             "Sends 44-byte telemetry datagrams for tolvex, one per tick of 1/50 s of a\n"
             "drive.\n"
             "\n";
    constexpr std::size_t HELP_COLUMN = 20;
    for (const option_entry& entry : OPTIONS) {
        std::string head = std::string("  ") + entry.name + " " + entry.value;
        // Pads to the help column, with at least one space after a longer head: "  --scenario
        // NAME" is 17 characters and gets three.
        head.resize(std::max(HELP_COLUMN, head.size() + 1), ' ');
        std::string_view help = entry.help;
        // Each turn takes one line of help; after the first, the head is blank so the text stays
        // in its column. What follows the last line end is added after the loop.
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            usage += head + std::string(help.substr(0, end)) + "\n";
            head.assign(HELP_COLUMN, ' ');
            help.remove_prefix(end + 1);
        }
        usage += head + std::string(help) + "\n";
        if (entry.more != nullptr) usage += entry.more();
    }
    // Not in OPTIONS, because it takes no value, so it is aligned to the help column by hand.
    usage += "  --help, -h, /?    show this and exit\n"
             "\n"
             "Without --laps or --duration it sends until interrupted (Ctrl+C), a replay\n"
             "once. At the end it says how many datagrams it sent.\n";
    return usage;
}

// Reads the arguments from left to right and stops at the first wrong one, then checks the options
// against each other. On false, error holds one sentence for the user.
bool parse_source_options(int argc, const char* const* argv, source_options& options,
                          std::string& error) {
    given_options given{options, std::nullopt, std::nullopt, false};
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        // Returns at once, so the checks on combinations don't stand in the way of the help; a
        // wrong option before it still does.
        if (option == "--help" || option == "-h" || option == "/?") {
            options.help = true;
            return true;
        }
        const option_entry* entry = option_named(option);
        if (entry == nullptr) {
            error = "unknown argument '" + std::string(option) + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(option) + " needs a value";
            return false;
        }
        // Takes the next argument whatever it looks like: in "--seed --laps" the second is the
        // seed's value, and is refused as such.
        std::string_view value = argv[++i];
        if (!entry->apply(value, given)) {
            error = std::string(option) + " takes " + entry->expected + ", not '" +
                    std::string(value) + "'";
            return false;
        }
    }
    const std::optional<std::uint64_t> laps = given.laps;
    const std::optional<double> duration = given.duration;
    const bool scenario_given = given.scenario_given;
    if (laps && duration) {
        error = "--laps and --duration cannot be used together";
        return false;
    }
    // Kept beside ticks because prepare_stream needs the number of laps itself, for a replay and
    // for varied laps.
    options.laps = laps;
    // A variation of 0 counts as not given, so it goes with any scenario.
    if ((options.variation > 0 || !options.laps_truth.empty()) &&
        (options.kind != scenario::lap || !options.replay.empty()))
        return error = "--variation and --laps-truth are for the lap scenario", false;
    // The laps are written before anything is sent, so the run's length must be known by then;
    // prepare_stream reads stream.ticks without asking whether it is set.
    if (!options.laps_truth.empty() && !laps && !duration)
        return error = "--laps-truth needs --laps or --duration", false;
    if (!options.replay.empty()) {
        if (scenario_given) {
            error = "--replay and --scenario cannot be used together";
            return false;
        }
        if (duration) {
            error = "--replay plays the log once, or --laps N times, not for a --duration";
            return false;
        }
        return true; // how many ticks, once the log is read
    }
    if (laps) {
        bool has_cycle = false;
        for (const scenario_info& info : SCENARIOS)
            if (info.kind == options.kind) has_cycle = info.has_cycle;
        if (!has_cycle) {
            error = "--laps needs a scenario that repeats: lap or roll";
            return false;
        }
        // The cycle is built just for its length: three turns of roll are 3 x 1000 ticks. For laps
        // with variation or a truth file this is provisional, and prepare_stream replaces it.
        options.ticks = *laps * scenario_cycle(options.kind).size();
    }
    if (duration) {
        options.ticks = static_cast<std::uint64_t>(std::llround(*duration * TICKS_PER_SECOND));
    }
    return true;
}

std::string source_title(const source_options& options) {
    std::string what = options.replay;
    for (const scenario_info& info : SCENARIOS)
        if (what.empty() && info.kind == options.kind) what = info.name;
    if (options.faults != 0) what += " with faults";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g datagrams/s", options.rate);
    bool own_pace = !options.replay.empty() && !options.rate_given;
    return "tolvex-source - Ctrl+C stops - sending " + what + " at " +
           (own_pace ? std::string("the log's pace") : rate) + " to " + options.address + ":" +
           std::to_string(options.port);
}

// Expects options that parse_source_options accepted. Replaces whatever the stream held; on false
// it is only partly filled and must not be sent.
bool prepare_stream(const source_options& options, datagram_stream& stream, std::string& error) {
    stream = {};
    stream.rate = options.rate;
    stream.ticks = options.ticks;
    if (options.replay.empty() && (options.variation > 0 || !options.laps_truth.empty())) {
        // Without --laps the drive is VARIED_LAPS laps long and next_datagram goes round it. With
        // --laps 250 it also holds 100, and ticks_of_laps counts two full passes and the first 50
        // laps.
        const lap_drive drive =
            drive_laps(options.laps.value_or(VARIED_LAPS), options.variation, options.seed);
        stream.cycle = drive.cycle;
        if (options.laps) stream.ticks = ticks_of_laps(drive, *options.laps);
        if (!options.laps_truth.empty()) {
            // File streams need not set errno, so it is cleared first: a value left from earlier
            // would name the wrong cause.
            errno = 0;
            std::ofstream truth(options.laps_truth, std::ios::binary);
            // Flushed inside the test, since a write that fails only when the file closes would go
            // unnoticed.
            if (!(truth << lap_truth(drive, *stream.ticks) << std::flush))
                return error = "cannot write " + options.laps_truth + ": " +
                               (errno != 0 ? std::strerror(errno) : "not a writable file"),
                       false;
        }
    } else if (options.replay.empty()) {
        stream.cycle = scenario_cycle(options.kind);
    } else {
        errno = 0;
        std::ifstream in(options.replay, std::ios::binary);
        std::ostringstream text;
        // Inserting an empty buffer sets the stream's fail state, so an empty file is refused
        // here, before the parser sees it.
        if (!in || !(text << in.rdbuf())) {
            error = "cannot read " + options.replay + ": " +
                    (errno != 0 ? std::strerror(errno) : "not a readable file");
            return false;
        }
        replay_log log;
        if (!parse_replay_log(text.str(), log, error)) {
            error = options.replay + ": " + error;
            return false;
        }
        // next_datagram takes the index modulo the cycle's length, which must therefore not be 0.
        if (log.rows.empty()) {
            error = options.replay + ": no rows to send, only the header";
            return false;
        }
        if (log.cut_last_line)
            write_error_line("tolvex-source: " + options.replay +
                             ": the last line is incomplete: the log was cut, e.g. by a crash, "
                             "and that row is left out");
        stream.replay = true;
        for (const log_row_values& row : log.rows) stream.cycle.push_back(replay_packet(row));
        // The log's own pace, unless a rate is given: its gaps kept, a restart (the time going
        // back) one tick long.
        if (!options.rate_given) {
            // Seconds from the start of a pass, one for each row. Logged times 0, 0.02, 0.08, 0
            // give 0, 0.02, 0.08, 0.10: the step back counts as 0.02 s.
            stream.pace.push_back(0);
            for (std::size_t i = 1; i < log.rows.size(); ++i) {
                double step = log.rows[i].time - log.rows[i - 1].time;
                stream.pace.push_back(stream.pace.back() +
                                      (step >= 0 ? step : 1 / TICKS_PER_SECOND));
            }
            // One tick more than the last row's time, or the next pass would begin at the same
            // instant as this one ends; 0.12 s in the example above.
            stream.lap_seconds = stream.pace.back() + 1 / TICKS_PER_SECOND;
        }
        // A replay always has an end, one pass unless --laps says more.
        stream.ticks = options.laps.value_or(1) * log.rows.size();
    }
    // Comes last because the restart fault falls halfway through the run, so the final number of
    // ticks must be known; 0 is passed for a run without end.
    stream.injector = make_injector(options.faults, options.seed, stream.ticks.value_or(0));
    return true;
}

// Builds one tick at a time into the queue and hands out its front. A tick may yield nothing (a
// gap) or up to three datagrams, so the loop goes on until there is one or the ticks run out.
bool next_datagram(datagram_stream& stream, outgoing& out) {
    while (stream.queue.empty()) {
        if (stream.ticks && stream.index >= *stream.ticks) return false;
        // Advances for skipped ticks too, so a gap leaves its time and its tick numbers missing
        // instead of closing up.
        const std::uint64_t index = stream.index++;
        fault_plan plan = plan_tick(stream.injector, index);
        const std::size_t n = stream.cycle.size();
        // At rate 50, index 100 is due at 2 s. With a replay's pace, in the example of four rows
        // and 0.12 s per pass, index 5 is row 1 of the second pass: 0.12 + 0.02 = 0.14 s.
        double at = stream.pace.empty() ? index / stream.rate
                                        : (index / n) * stream.lap_seconds + stream.pace[index % n];
        if (plan.skip) continue;
        // A copy, so a spike or a tick number written below does not stay in the cycle for its
        // next pass.
        telemetry_packet packet = stream.cycle[index % n];
        packet.pid = stream.pid;
        // A counter wraps after 2^32 ticks, as a real one does.
        std::uint32_t tick = stream.replay ? packet.tick : static_cast<std::uint32_t>(index);
        // From here on this tick is taken off every counter: a restart at 3000 sends 0, then 3001
        // goes out as 1.
        if (plan.restart) stream.restart_tick = tick;
        packet.tick = tick - stream.restart_tick;
        if (plan.spike_field >= 0) {
            // spike_field picks from this table, 0 for yaw up to 8 for acc_z, so the range it is
            // drawn from must match the table's length.
            double* fields[] = {&packet.yaw,    &packet.pitch,  &packet.roll,
                                &packet.spin_x, &packet.spin_y, &packet.spin_z,
                                &packet.acc_x,  &packet.acc_y,  &packet.acc_z};
            *fields[plan.spike_field] = plan.spike_value;
        }
        auto bytes = encode_packet(packet);
        // 0 is a real size, an empty datagram; a negative one means none.
        if (plan.wrong_size >= 0) {
            std::vector<unsigned char> odd(static_cast<std::size_t>(plan.wrong_size));
            // Starts like the true packet, so only the length gives it away. Past the packet's end
            // each byte is its own position: a datagram of 60 bytes ends in 44 to 59.
            for (std::size_t i = 0; i < odd.size(); ++i)
                odd[i] = i < bytes.size() ? bytes[i] : static_cast<unsigned char>(i);
            stream.queue.push_back({odd, at});
        }
        // Sent even after a datagram of the wrong size, which is an addition and takes no tick's
        // place.
        stream.queue.push_back({{bytes.begin(), bytes.end()}, at});
        if (plan.repeat) stream.queue.push_back({{bytes.begin(), bytes.end()}, at});
    }
    out = std::move(stream.queue.front());
    // Shifts the rest down, which costs little with at most three in the queue.
    stream.queue.erase(stream.queue.begin());
    ++stream.datagrams;
    return true;
}

// Half an interval after the last send at the earliest, which limits catching up to twice the
// rate. At 50 per second, one due at 0.95 s when the last went at 1.00 s goes at 1.01 s; one due
// at 1.02 s goes on time.
double send_time(const pacer& pace, double at) {
    return std::max(at, pace.last_sent + pace.interval / 2);
}

int run_source(const source_options& options, datagram_stream& stream) {
    // Through tolvex's own error output: broken between words on a console, as tolvex's are.
    auto say = [](const std::string& text) { write_error_line("tolvex-source: " + text); };
    auto fail = [&](const std::string& what, int error) {
        say(what + ": " + error_text(error));
        return EXIT_FAILURE;
    };
    const std::string destination = options.address + ":" + std::to_string(options.port);
    bool stdout_open; // tolvex-source writes nothing there
    if (int error = platform_start(stdout_open)) return fail("cannot start up", error);
    socket_handle sock;
    if (int error = udp_open(sock, options.address.c_str(), options.port))
        return fail("cannot open a UDP socket to " + destination, error);
    show_activity(source_title(options));

    // Set before the first next_datagram, which copies it into each packet.
    stream.pid = process_id();
    // Taken after the socket is open, so the time spent starting up does not count as delay.
    const auto start = std::chrono::steady_clock::now();
    // For a replay at the log's own pace the interval still comes from stream.rate, and serves
    // only to limit catching up.
    pacer pace{1 / stream.rate};
    outgoing datagram;
    double last_at = 0;
    std::uint64_t sent = 0; // what the system took: the count said at the end
    bool told_nobody = false;
    while (!stop_requested() && next_datagram(stream, datagram)) {
        wait_to_send(pace, datagram.at, start);
        if (stop_requested()) break;
        int error = udp_send(sock, datagram.bytes.data(), datagram.bytes.size());
        if (nobody_listening(error)) {
            // Said once; tolvex may yet be started, and the run goes on for it.
            if (!told_nobody)
                say("nobody is listening on " + destination + " (is tolvex running?)");
            told_nobody = true;
            // Neither sent nor last_at moves, so the summary leaves this datagram out.
            continue;
        }
        if (error != 0) return fail("cannot send to " + destination, error);
        ++sent;
        last_at = datagram.at;
    }
    double took = seconds_since(start);
    std::string summary = "sent " + std::to_string(sent) + (sent == 1 ? " datagram" : " datagrams");
    if (options.faults != 0)
        summary += "; injected " + describe(stream.injector.counts, options.faults);
    say(summary);
    // A run that fell behind says how fast it really went: the system or the receiver could
    // not take the rate asked for.
    if (sent > 1 && took > last_at * 1.02 + 0.05) {
        char rates[128];
        // The rate asked for is worked out from the last due time, as a replay has no single rate.
        // With 1000 datagrams at 50000 per second the last is due at about 0.02 s; if they took
        // 0.1 s, this says about 50050 asked and 10000 reached. The 1e-9 avoids dividing by zero
        // when everything sent was due at 0.
        std::snprintf(rates, sizeof rates, "could not keep %.0f datagrams per second: reached %.0f",
                      sent / std::max(last_at, 1e-9), sent / took);
        say(rates);
    }
    udp_close(sock);
    report_stopped();
    return EXIT_SUCCESS;
}
