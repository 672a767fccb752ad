#include "tolvex.h"

#include "csv_log.h"
#include "fixed_text.h"
#include "platform.h"
#include "telemetry_packet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* IP = "127.0.0.1";
constexpr std::uint16_t PORT = 4321;
constexpr int WAIT_LIMIT_MS = 1000; // an interrupt is acted on within one wait

int fail(const std::string& what, const std::string& reason) {
    write_error_line("tolvex: " + what + ": " + reason);
    return EXIT_FAILURE;
}

std::string count_of(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The message for a log that could not be kept; the counts are final once it is closed.
int fail_log(const csv_log& log, const std::string& name, int error, std::uint64_t readings) {
    if (error == LOG_REMOVED || error == LOG_REPLACED)
        return fail(name + (error == LOG_REMOVED ? " was removed" : " was replaced") +
                        " while running",
                    count_of(readings, "reading is lost", "readings are lost"));
    return fail("cannot write " + name, file_error_text(error, LOG_NAME) + " (" +
                                            count_of(log.pending_rows, "reading", "readings") +
                                            " not written)");
}

void append_field(std::string& line, double value) {
    // The sign position: a minus for any negative number, negative zero included, else a space.
    if (std::isnan(value) || !std::signbit(value)) line += ' ';
    char text[FIXED_TEXT_MAX];
    line.append(text, write_fixed(text, value, 2));
}

// The line and its carriage return go out in one write, so a watcher sees each reading as soon
// as it is handled.
int show(std::string line) {
    line += '\r';
    return write_standard_output(line.data(), line.size());
}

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

namespace {

// Everything but the very end, which the platform may hold for the user to read.
int run() {
    bool stdout_open = true;
    if (int error = platform_start(stdout_open))
        return fail("cannot start up", system_error_text(error));
    // Checked before the bind, so an earlier log is left alone.
    if (!stdout_open) return fail("cannot write the status line", "standard output is closed");
    socket_handle sock;
    const std::string address = std::string(IP) + ":" + std::to_string(PORT);
    // Bound before the log is opened, so a second copy that cannot bind leaves the log alone.
    if (int error = udp_bind(IP, PORT, sock)) {
        std::string hint = address_in_use(error)
                               ? "; another program is probably listening on " + address +
                                     " (a second tolvex, or a telemetry tool)"
                               : "";
        return fail("cannot bind UDP " + address, system_error_text(error) + hint);
    }
    // Named once, while its folder is certainly there.
    const std::string log_name = file_display_name(LOG_NAME);
    csv_log log;
    if (int error = log_open(log, LOG_NAME)) {
        log_close(log);
        return fail("cannot create " + log_name, file_error_text(error, LOG_NAME));
    }
    // Nothing is printed at start-up; where the system has a title for the window, it says.
    show_activity("tolvex: listening on " + address + ", logging to " + log_name +
                  ", Ctrl+C stops");

    unsigned char buffer[PACKET_SIZE];
    std::uint64_t readings = 0, wrong_size = 0;
    std::string failed_step, reason; // stay empty when the run was asked to stop
    int log_error = 0;
    while (!stop_requested()) {
        bool readable = false, received = false;
        std::size_t size = 0;
        // Waiting rows are due on disk within LOG_MAX_DELAY, datagrams or not.
        int wait_ms = std::min<int>(WAIT_LIMIT_MS, log_time_left(log, log_clock::now()).count());
        if (int error = wait_readable(sock, wait_ms, readable)) {
            failed_step = "cannot wait for datagrams", reason = system_error_text(error);
            break;
        }
        if (!readable) {
            // A quiet moment: waiting rows go to disk, and a log that vanished is noticed.
            if ((log_error = log_write_out(log)) != 0) break;
            continue;
        }
        if (int error = udp_receive(sock, buffer, sizeof buffer, received, size)) {
            failed_step = "cannot receive a datagram", reason = system_error_text(error);
            break;
        }
        if (!received) continue;
        if (size != PACKET_SIZE) {
            ++wrong_size;
            continue;
        }
        telemetry_packet packet = decode_packet(buffer);
        gforce_reading reading = compute_reading(packet);
        int shown = show(status_line(reading));
        // Logged even when it could not be shown: a handled reading is never dropped.
        log_error = log_row(log, packet.tick, reading, log_clock::now());
        ++readings;
        // A stop that cut the line short is a stop, not a failure.
        if (shown != 0 && shown != WRITE_INTERRUPTED) {
            failed_step = "cannot write the status line", reason = system_error_text(shown);
            break;
        }
        if (log_error != 0 || shown != 0) break;
    }

    if (log_error == WRITE_INTERRUPTED) log_error = 0; // a stop: closing writes them out
    int close_error = log_close(log);
    if (log_error == 0) log_error = close_error;
    // Standard output ends on a status line; this keeps the shell prompt from overwriting it.
    write_error_line("");
    int status = EXIT_SUCCESS;
    if (!failed_step.empty()) status = fail(failed_step, reason);
    if (log_error != 0) status = fail_log(log, log_name, log_error, readings);
    if (status == EXIT_SUCCESS) {
        std::string summary = "readings written to " + std::string(LOG_NAME) + ": " +
                              std::to_string(log.rows_on_disk) +
                              ", wrong-size datagrams dropped: " + std::to_string(wrong_size);
        bool known = false;
        std::uint64_t discarded = 0;
        if (udp_discarded(sock, known, discarded) == 0 && known)
            summary += ", datagrams lost while held up: " + std::to_string(discarded);
        write_error_line("tolvex: " + summary);
    }
    return status;
}

} // namespace

int tolvex_main() {
    int status = run();
    report_stopped();
    platform_finish();
    return status;
}
