#include "output.h"

#include <algorithm>

#ifdef TOLVEX_TESTING
#include "testing.h"
#endif

namespace {

using steady = std::chrono::steady_clock;

// What one stream has not taken yet.
struct stream_output {
    bool terminal = false;
    std::string held;
    std::size_t begun = 0; // the first bytes of held finish a line already partly written
    bool wrote = false;    // some of a line reached it
    bool given_up = false; // it could not take a line in time: nothing more waits for it
};

stream_output outputs[2];
bool gone = false;            // the terminal went away: the run ends as if stopped
steady::time_point stop_seen; // when a stop was first noticed here

#ifdef TOLVEX_TESTING
stream_write_call write_call_in_force = stream_write;
stream_wait_call wait_call_in_force = wait_for;
#else
constexpr auto write_call_in_force = stream_write;
constexpr auto wait_call_in_force = wait_for;
#endif

void reset_outputs(bool status_terminal, bool error_terminal) {
    outputs[STATUS_STREAM] = {};
    outputs[STATUS_STREAM].terminal = status_terminal;
    outputs[ERROR_STREAM] = {};
    outputs[ERROR_STREAM].terminal = error_terminal;
    gone = false;
    stop_seen = {};
}

int write_through(standard_stream stream, const char* data, std::size_t size,
                  std::size_t& written) {
    written = 0;
    int error = write_call_in_force(stream, data, size, written);
    written = std::min(written, size);
    return error;
}

// From a stop on, the end waits no later than this.
steady::time_point end_deadline() {
    return output_stopping() ? stop_seen + END_OUTPUT_WAIT : steady::time_point::max();
}

// One try at what the stream holds: one system write, whatever it takes.
int write_now(standard_stream stream) {
    stream_output& out = outputs[stream];
    if (int error = stream_late_error(stream)) return error;
    if (out.held.empty()) return 0;
    std::size_t done = 0;
    int error = write_through(stream, out.held.data(), out.held.size(), done);
    // Once the newest line is begun, all that is left of it must follow before anything else.
    if (done > out.begun)
        out.begun = out.held.size() - done;
    else
        out.begun -= done;
    out.held.erase(0, done);
    out.wrote = out.wrote || done > 0;
    if (error == OUTPUT_GONE) {
        gone = true;
        out.held.clear();
        out.begun = 0;
    }
    return error;
}

// Writes what the stream holds until it is all out (where a thread writes it, written by it), or
// `until` passes; from a stop on, no later than the end's deadline, and after a second stop only
// what it takes at once. out says whether it all went.
int write_within(standard_stream stream, steady::time_point until, bool& out) {
    out = false;
    for (;;) {
        if (int error = write_now(stream)) return error;
        if (outputs[stream].held.empty() && !stream_busy(stream)) break;
        if (stop_insisted()) break;
        steady::time_point limit = std::min(until, end_deadline());
        steady::time_point now = steady::now();
        if (now >= limit) break;
        int wait_ms = limit == steady::time_point::max()
                          ? -1
                          : static_cast<int>(
                                std::chrono::ceil<std::chrono::milliseconds>(limit - now).count());
        wait_set watched, found;
        watched.stream[stream] = true;
        if (int error = wait_call_in_force(0, watched, wait_ms, found)) return error;
    }
    out = outputs[stream].held.empty() && !stream_busy(stream);
    return 0;
}

} // namespace

int output_start() {
    if (int error = streams_open()) return error;
    reset_outputs(stream_is_terminal(STATUS_STREAM), stream_is_terminal(ERROR_STREAM));
    return 0;
}

int show_line(std::string_view line) {
    stream_output& out = outputs[STATUS_STREAM];
    if (out.terminal) out.held.resize(out.begun); // a line never shown is not worth showing late
    out.held += line;
    return write_now(STATUS_STREAM);
}

status_wait status_waiting() {
    const stream_output& out = outputs[STATUS_STREAM];
    if (out.held.empty()) return STATUS_WRITTEN;
    return out.terminal ? STATUS_NEWEST_WAITS : STATUS_LINE_WAITS;
}

int show_more() { return write_now(STATUS_STREAM); }

int end_status_output() {
    stream_output& out = outputs[STATUS_STREAM];
    if (gone || (!out.wrote && out.held.empty())) return 0;
    if (!out.terminal) {
        // A pipe's or file's waiting line is left: the run is over, and the log has its reading.
        if (out.wrote) write_error_line("");
        return 0;
    }
    out.held += LINE_END;
    bool all_out = false;
    return write_within(STATUS_STREAM, steady::now() + END_OUTPUT_WAIT, all_out);
}

bool output_stopping() {
    bool stopping = gone || stop_requested();
    // The loop asks on every pass, so the end's second counts from the stop itself.
    if (stopping && stop_seen == steady::time_point{}) stop_seen = steady::now();
    return stopping;
}

void write_error_line(const std::string& text) {
    stream_output& out = outputs[ERROR_STREAM];
    if (out.given_up) return;
    out.held = stream_line(ERROR_STREAM, text);
    out.begun = 0;
    // Without a stop, as long as it takes: the message may be all the user learns of a failure.
    bool all_out = false;
    int error = write_within(ERROR_STREAM, steady::time_point::max(), all_out);
    if (error != 0 || !all_out) {
        out.given_up = true;
        out.held.clear();
    }
}

#ifdef TOLVEX_TESTING
void replace_stream_calls(stream_write_call write, stream_wait_call wait) {
    write_call_in_force = write != nullptr ? write : stream_write;
    wait_call_in_force = wait != nullptr ? wait : wait_for;
}

void output_reset(bool status_terminal, bool error_terminal) {
    reset_outputs(status_terminal, error_terminal);
}
#endif
