#include "tolvex.h"

#include "csv_log.h"
#include "platform.h"
#include "telemetry_packet.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* IP = "127.0.0.1";
constexpr std::uint16_t PORT = 4321;
constexpr int WAIT_LIMIT_MS = 1000; // an interrupt is acted on within one wait

int fail(const char* what, const std::string& reason) {
    std::fprintf(stderr, "tolvex: %s: %s\n", what, reason.c_str());
    return EXIT_FAILURE;
}

void append_field(std::string& line, double value) {
    // The sign position: a minus for any negative number, negative zero included, else a space.
    if (std::isnan(value) || !std::signbit(value)) line += ' ';
    char text[FIXED_TEXT_MAX];
    line.append(text, write_fixed(text, value, 2));
}

// The line and its carriage return go out in one write with the flush, so a watcher sees each
// reading as soon as it is handled.
int show(const std::string& line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\r', stdout) == EOF || std::fflush(stdout) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

// Why the loop ended: failed_step stays null when it was asked to stop.
struct loop_end {
    const char* failed_step = nullptr;
    std::string reason;
};

} // namespace

std::string status_line(gforce_reading reading) {
    std::string line = "Surge: ";
    append_field(line, reading.surge);
    line += "g Sway: ";
    append_field(line, reading.sway);
    line += "g Heave: ";
    append_field(line, reading.heave);
    // Ten spaces wipe the tail of a previous line that was up to ten characters longer.
    line += "g          ";
    return line;
}

int tolvex_main() {
    if (int error = platform_start()) return fail("cannot start up", socket_error_text(error));
    socket_handle sock;
    // Bound before the log is opened, so a second copy that cannot bind leaves the log alone.
    if (int error = udp_bind(IP, PORT, sock))
        return fail("cannot bind UDP 127.0.0.1:4321", socket_error_text(error));
    csv_log log;
    if (int error = log_open(log, LOG_NAME)) {
        log_close(log);
        return fail("cannot create tolvex.csv", std::strerror(error));
    }

    unsigned char buffer[PACKET_SIZE];
    unsigned long long readings = 0, dropped = 0;
    loop_end end;
    while (!stop_requested()) {
        bool readable = false, received = false;
        std::size_t size = 0;
        if (int error = wait_readable(sock, WAIT_LIMIT_MS, readable)) {
            end = {"cannot wait for datagrams", socket_error_text(error)};
            break;
        }
        if (!readable) continue;
        if (int error = udp_receive(sock, buffer, sizeof buffer, received, size)) {
            end = {"cannot receive a datagram", socket_error_text(error)};
            break;
        }
        if (!received) continue;
        if (size != PACKET_SIZE) {
            ++dropped;
            continue;
        }
        telemetry_packet packet = decode_packet(buffer);
        gforce_reading reading = compute_reading(packet);
        if (int error = show(status_line(reading))) {
            end = {"cannot write the status line", std::strerror(error)};
            break;
        }
        if (int error = log_row(log, packet.tick, reading)) {
            end = {"cannot write tolvex.csv", std::strerror(error)};
            break;
        }
        ++readings;
    }

    int close_error = log_close(log);
    // Standard output ends on a status line; this keeps the shell prompt from overwriting it.
    std::fputc('\n', stderr);
    int status = EXIT_SUCCESS;
    if (end.failed_step != nullptr)
        status = fail(end.failed_step, end.reason);
    else if (close_error != 0)
        status = fail("cannot write tolvex.csv", std::strerror(close_error));
    else
        std::fprintf(stderr,
                     "tolvex: readings written to tolvex.csv: %llu, "
                     "wrong-size datagrams dropped: %llu\n",
                     readings, dropped);
    report_stopped();
    return status;
}
