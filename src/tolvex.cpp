#include "tolvex.h"

#include "csv_log.h"
#include "fixed_text.h"
#include "output.h"
#include "platform.h"
#include "telemetry_packet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* IP = "127.0.0.1";
constexpr std::uint16_t PORT = 4321;
constexpr int WAIT_LIMIT_MS = 1000; // an interrupt is acted on within one wait
// A pipe's line waiting this long has held the receiving up long enough for a queue to overflow:
// where the system keeps no count of what it discarded, the summary says some may have been.
constexpr auto HELD_UP = std::chrono::seconds(1);

std::string address_text() { return std::string(IP) + ":" + std::to_string(PORT); }

void append_field(std::string& line, double value) {
    // The sign position: a minus for any negative number, negative zero included, else a space.
    if (std::isnan(value) || !std::signbit(value)) line += ' ';
    char text[FIXED_TEXT_MAX];
    line.append(text, write_fixed(text, value, 2));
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

std::string window_title(const std::string& log_name) {
    return "tolvex - Ctrl+C stops - listening on " + address_text() + " - " + log_name;
}

namespace {

// What ended a run that failed, in the words of its message; empty while none has.
struct failure {
    std::string what, reason;
};

// One run: what start-up made, what the loop counted, and how it ended.
struct run_state {
    socket_handle sock = 0;
    bool bound = false;
    std::size_t queue_limit = 0; // the most datagrams the socket's queue can hold
    csv_log log;
    std::string log_name;
    unsigned char buffer[PACKET_SIZE];
    std::uint64_t readings = 0, wrong_size = 0;
    log_clock::time_point line_waits_since; // while a pipe's or file's line holds datagrams back
    bool held_up = false;                   // one did, for HELD_UP or longer
    failure failed;                         // the wait, the receive or the status line
    int log_error = 0;                      // the log, worded by log_failure once it is closed
};

std::string count_of(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

failure log_failure(const run_state& run) {
    const std::string& name = run.log_name;
    const std::uint64_t in_file = run.log.rows_on_disk;
    switch (run.log_error) {
        case LOG_REMOVED:
        case LOG_REPLACED:
            return {name + (run.log_error == LOG_REMOVED ? " was removed" : " was replaced") +
                        " while running",
                    count_of(run.readings, "reading is lost", "readings are lost")};
        case LOG_RENAMED:
            return {name + " was renamed or moved while running; its " +
                        count_of(in_file, "reading is", "readings are") +
                        " in the file under its new name",
                    ""};
        case LOG_EMPTIED:
        case LOG_CUT:
            return {name + (run.log_error == LOG_EMPTIED ? " was emptied" : " was cut short") +
                        " by another program while running",
                    (run.log_error == LOG_EMPTIED ? "" : "some of ") +
                        count_of(run.readings, "reading is", "readings are") + " no longer in it"};
        case LOG_OVERWRITTEN:
            return {name + " was overwritten by another program while running",
                    "its " + count_of(run.readings, "reading is", "readings are") +
                        " no longer as tolvex wrote them"};
        case LOG_EXTENDED: {
            std::string reason = "its " + count_of(in_file, "reading is", "readings are") +
                                 " in it, then that program's text";
            if (run.log.pending_rows > 0)
                reason +=
                    "; " + count_of(run.log.pending_rows, "more was", "more were") + " not written";
            return {name + " was written to by another program while running", reason};
        }
        default:
            // Every row written: what failed is the look at the file or its name afterwards.
            if (run.log.pending_rows == 0)
                return {"cannot check " + name + " while running",
                        file_error_text(run.log_error, LOG_NAME) + "; its " +
                            count_of(in_file, "reading is", "readings are") + " in it"};
            return {"cannot write " + name,
                    file_error_text(run.log_error, LOG_NAME) + " (" +
                        count_of(run.log.pending_rows, "reading", "readings") + " not written)"};
    }
}

void say(const failure& failed) {
    std::string text = "tolvex: " + failed.what;
    if (!failed.reason.empty()) text += ": " + failed.reason;
    write_error_line(text);
}

// Binds the socket and opens the log; a failure says what could not be done.
failure start_up(run_state& run) {
    bool stdout_open = true;
    if (int error = platform_start(stdout_open)) return {"cannot start up", error_text(error)};
    // Checked before the bind, so an earlier log is left alone.
    if (!stdout_open) return {"cannot write the status line", "standard output is closed"};
    if (int error = output_start())
        return {"cannot look at standard output and error", error_text(error)};
    const std::string address = address_text();
    // Bound before the log is opened, so a second copy that cannot bind leaves the log alone.
    if (int error = udp_bind(IP, PORT, run.sock)) {
        std::string hint = address_in_use(error)
                               ? "; another program is probably listening on " + address +
                                     " (a second tolvex, or a telemetry tool)"
                               : "";
        return {"cannot bind UDP " + address, error_text(error) + hint};
    }
    run.bound = true;
    std::size_t queue_bytes = 0;
    if (int error = udp_queue_bytes(run.sock, queue_bytes))
        return {"cannot read the size of the UDP queue", error_text(error)};
    // Every datagram takes at least its own bytes of the queue.
    run.queue_limit = queue_bytes / PACKET_SIZE + 1;
    // Named once, while its folder is certainly there.
    run.log_name = file_display_name(LOG_NAME);
    if (int error = log_open(run.log, LOG_NAME)) {
        log_close(run.log);
        return {"cannot create " + run.log_name, file_error_text(error, LOG_NAME)};
    }
    return {};
}

// False when the run must end: a failure, or the terminal went away (a stop).
bool status_written(run_state& run, int error) {
    if (error != 0 && error != OUTPUT_GONE)
        run.failed = {"cannot write the status line", error_text(error)};
    return error == 0;
}

// Takes one datagram, if one is there after all, and logs its reading; shows it if asked.
// got says whether one was there; false when the run must end.
bool take_datagram(run_state& run, bool show_it, bool& got) {
    std::size_t size = 0;
    if (int error = udp_receive(run.sock, run.buffer, sizeof run.buffer, got, size)) {
        run.failed = {"cannot receive a datagram", error_text(error)};
        return false;
    }
    if (!got) return true;
    if (size != PACKET_SIZE) {
        ++run.wrong_size;
        return true;
    }
    telemetry_packet packet = decode_packet(run.buffer);
    gforce_reading reading = compute_reading(packet);
    // Logged before it is shown: a reading whose line cannot be shown is still kept.
    run.log_error = log_row(run.log, packet.tick, reading, log_clock::now());
    ++run.readings;
    if (run.log_error != 0) return false;
    return !show_it || status_written(run, show_line(status_line(reading) + '\r'));
}

// Notes how long a pipe's or file's line has held datagrams back.
void note_held_up(run_state& run, status_wait line_waits) {
    if (line_waits != STATUS_LINE_WAITS)
        run.line_waits_since = {};
    else if (run.line_waits_since == log_clock::time_point{})
        run.line_waits_since = log_clock::now();
    else if (log_clock::now() - run.line_waits_since >= HELD_UP)
        run.held_up = true;
}

// Until a stop or a failure. A pass waits for a datagram and, while a status line waits, for
// room on standard output; a pipe's or file's line is written before the next datagram.
void receive(run_state& run) {
    while (!output_stopping()) {
        status_wait line_waits = status_waiting();
        wait_set watched, ready;
        watched.datagram = line_waits != STATUS_LINE_WAITS;
        watched.stream[STATUS_STREAM] = line_waits != STATUS_WRITTEN;
        // Waiting rows are due on disk, and the log due for a look, datagrams or not.
        int wait_ms =
            std::min<int>(WAIT_LIMIT_MS, log_time_left(run.log, log_clock::now()).count());
        if (int error = wait_for(run.sock, watched, wait_ms, ready)) {
            run.failed = {"cannot wait for datagrams", error_text(error)};
            return;
        }
        // Also tells, once it is known, the failure of a line a writer thread took on.
        if (!status_written(run, show_more())) return;
        bool got = false;
        if (ready.datagram && !take_datagram(run, true, got)) return;
        if ((run.log_error = log_keep_up(run.log, log_clock::now())) != 0) return;
        note_held_up(run, status_waiting());
    }
}

// Datagrams queued when the stop came were sent before it: they are logged, no longer shown.
// At most what the queue can hold, so a sender that goes on cannot hold the end.
void take_queued(run_state& run) {
    for (std::size_t left = run.queue_limit; left > 0; --left) {
        bool got = false;
        if (!take_datagram(run, false, got) || !got) return;
    }
}

// Closes the socket and the log and says how the run ended; the exit status.
int finish(run_state& run) {
    bool stopped = output_stopping();
    note_held_up(run, status_waiting());
    if (run.log_error == WRITE_INTERRUPTED) run.log_error = 0; // a stop: closing writes them out
    if (stopped && run.failed.what.empty() && run.log_error == 0) take_queued(run);
    int close_error = log_close(run.log);
    if (run.log_error == 0) run.log_error = close_error;
    bool known = false;
    std::uint64_t discarded = 0;
    bool counted = udp_discarded(run.sock, known, discarded) == 0 && known;
    udp_close(run.sock);
    run.bound = false;
    int output_error = end_status_output();
    // A terminal that went away, or output cut short at the stop, is no failure of the run.
    if (run.failed.what.empty() && output_error != 0 && output_error != OUTPUT_GONE && !stopped)
        run.failed = {"cannot write the status line", error_text(output_error)};
    if (!run.failed.what.empty()) say(run.failed);
    if (run.log_error != 0) say(log_failure(run));
    if (!run.failed.what.empty() || run.log_error != 0) return EXIT_FAILURE;
    std::string summary = "readings written to " + std::string(LOG_NAME) + ": " +
                          std::to_string(run.log.rows_on_disk) +
                          ", wrong-size datagrams dropped: " + std::to_string(run.wrong_size);
    if (counted)
        summary += ", datagrams lost while held up: " + std::to_string(discarded);
    else if (run.held_up) // the system may have discarded some, and keeps no count to say
        summary += ", datagrams lost while held up: not counted by the system";
    write_error_line("tolvex: " + summary);
    return EXIT_SUCCESS;
}

int run() {
    run_state run;
    if (failure failed = start_up(run); !failed.what.empty()) {
        // Released first: where a window waits for Enter, tolvex can be started again meanwhile.
        if (run.bound) udp_close(run.sock);
        say(failed);
        return EXIT_FAILURE;
    }
    // Nothing is printed at start-up; where the system has a title for the window, it says.
    show_activity(window_title(run.log_name));
    receive(run);
    return finish(run);
}

} // namespace

std::string usage_text() {
    return "Usage: tolvex\n"
           "Shows the g-forces of simulator telemetry live on one console line and logs them.\n"
           "Listens on UDP " +
           address_text() +
           " for 44-byte datagrams, little-endian: pid and tick (uint32),\n"
           "yaw, pitch, roll (rad), spin x, y, z, acceleration x, y, z (m/s^2), all float.\n"
           "Every reading is appended to " +
           std::string(LOG_NAME) +
           " in the current folder, emptied at each start.\n"
           "Ctrl+C stops it. It takes no options.\n";
}

namespace {

// What the command line asks for: a run, the help, or nothing it can do (status 2).
int arguments_status(int argc, char** argv, bool& go_on) {
    go_on = argc <= 1;
    if (go_on) return EXIT_SUCCESS;
    auto asks_for_help = [](std::string_view word) {
        return word == "-h" || word == "--help" || word == "/?";
    };
    if (argc == 2 && asks_for_help(argv[1])) {
        std::fputs(usage_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    const char* unwanted = asks_for_help(argv[1]) ? argv[2] : argv[1];
    std::fprintf(stderr, "tolvex: takes no arguments, but was given '%s'\n%s", unwanted,
                 usage_text().c_str());
    return 2;
}

} // namespace

int tolvex_main(int argc, char** argv) {
    bool go_on = false;
    int status = arguments_status(argc, argv, go_on);
    if (go_on) status = run();
    report_stopped();
    platform_finish();
    return status;
}
