#include "source.h"

#include "platform.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr double MAX_RATE = 1'000'000;
// A sleep is cut into slices this long so an interrupt is acted on promptly at low rates.
constexpr auto LONGEST_SLEEP = std::chrono::milliseconds(100);

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Four decimal numbers from 0 to 255, as inet_pton takes them.
bool valid_ipv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        std::size_t end = part < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0 || end > 3) return false;
        unsigned value;
        if (!parse_number(text.substr(0, end), value) || value > 255) return false;
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    return text.empty();
}

void sleep_until(std::chrono::steady_clock::time_point deadline) {
    while (!stop_requested()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        precise_sleep(std::min<std::chrono::nanoseconds>(deadline - now, LONGEST_SLEEP));
    }
}

} // namespace

std::string source_usage() {
    std::string usage =
        "Usage: tolvex-source [options]\n"
        "Sends 44-byte telemetry datagrams for tolvex, one per tick of 1/50 s of a drive.\n"
        "\n"
        "  --scenario NAME   what to send (default lap):\n";
    for (const scenario_info& info : SCENARIOS)
        usage += std::string("                      ") + info.name + ": " + info.description + "\n";
    usage += "  --rate N          datagrams per second, 1 to 1000000 (default 50, real time);\n"
             "                    a higher rate plays the drive faster\n"
             "  --laps N          stop after N laps (or turns, for roll)\n"
             "  --duration S      stop after S seconds of drive (S x 50 datagrams)\n"
             "  --address IP      where to send (default 127.0.0.1)\n"
             "  --port N          UDP port to send to (default 4321)\n"
             "  --help            show this and exit\n"
             "\n"
             "Without --laps or --duration it sends until interrupted (Ctrl+C).\n";
    return usage;
}

bool parse_source_options(int argc, const char* const* argv, source_options& options,
                          std::string& error) {
    std::optional<std::uint64_t> laps;
    std::optional<double> duration;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help") {
            options.help = true;
            return true;
        }
        if (option != "--scenario" && option != "--rate" && option != "--laps" &&
            option != "--duration" && option != "--address" && option != "--port") {
            error = "unknown argument '" + std::string(option) + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(option) + " needs a value";
            return false;
        }
        std::string_view value = argv[++i];
        auto bad = [&](const char* expected) {
            error =
                std::string(option) + " takes " + expected + ", not '" + std::string(value) + "'";
            return false;
        };
        if (option == "--scenario") {
            const scenario_info* found = nullptr;
            for (const scenario_info& info : SCENARIOS)
                if (value == info.name) found = &info;
            if (found == nullptr) return bad("lap, rest, surge, sway, heave or roll");
            options.kind = found->kind;
        } else if (option == "--rate") {
            if (!parse_number(value, options.rate) ||
                !(options.rate >= 1 && options.rate <= MAX_RATE))
                return bad("a number from 1 to 1000000");
        } else if (option == "--laps") {
            std::uint64_t count;
            if (!parse_number(value, count) || count == 0 || count > 1'000'000)
                return bad("a whole number from 1 to 1000000");
            laps = count;
        } else if (option == "--duration") {
            double seconds;
            if (!parse_number(value, seconds) || !(seconds > 0 && seconds <= 1e8))
                return bad("a number of seconds above 0");
            duration = seconds;
        } else if (option == "--address") {
            if (!valid_ipv4(value)) return bad("an IPv4 address such as 127.0.0.1");
            options.address = value;
        } else {
            if (!parse_number(value, options.port) || options.port == 0)
                return bad("a port from 1 to 65535");
        }
    }
    if (laps && duration) {
        error = "--laps and --duration cannot be used together";
        return false;
    }
    if (laps) {
        bool has_cycle = false;
        for (const scenario_info& info : SCENARIOS)
            if (info.kind == options.kind) has_cycle = info.has_cycle;
        if (!has_cycle) {
            error = "--laps needs a scenario that repeats: lap or roll";
            return false;
        }
        options.ticks = *laps * scenario_cycle(options.kind).size();
    }
    if (duration)
        options.ticks = static_cast<std::uint64_t>(std::llround(*duration * TICKS_PER_SECOND));
    return true;
}

int run_source(const source_options& options) {
    auto fail = [](const std::string& what, int error) {
        std::fprintf(stderr, "tolvex-source: %s: %s\n", what.c_str(),
                     system_error_text(error).c_str());
        return EXIT_FAILURE;
    };
    bool stdout_open; // tolvex-source writes nothing there
    if (int error = platform_start(stdout_open)) return fail("cannot start up", error);
    socket_handle sock;
    if (int error = udp_open(sock)) return fail("cannot open a UDP socket", error);

    const std::vector<telemetry_packet> cycle = scenario_cycle(options.kind);
    const std::uint32_t pid = process_id();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t sent = 0; !stop_requested() && (!options.ticks || sent < *options.ticks);
         ++sent) {
        telemetry_packet packet = cycle[sent % cycle.size()];
        packet.pid = pid;
        packet.tick = static_cast<std::uint32_t>(sent); // wraps after 2^32 ticks, as a counter does
        auto bytes = encode_packet(packet);
        if (int error =
                udp_send(sock, options.address.c_str(), options.port, bytes.data(), bytes.size()))
            return fail("cannot send to " + options.address + ":" + std::to_string(options.port),
                        error);
        // Deadlines from the start, not from the last send, so the rate does not drift.
        sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>((sent + 1) / options.rate)));
    }
    report_stopped();
    return EXIT_SUCCESS;
}
