// The output policy against stand-ins for the platform's two calls, and the platform's wait.
#include "output.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr std::size_t ANY = std::numeric_limits<std::size_t>::max();

// A stream as a reader makes it: it takes at most `per_call` bytes a write and `room` in all
// until a wait brings `room_per_wait` more; `error` fails every write.
struct fake_stream {
    std::string taken;
    std::size_t per_call = ANY, room = ANY, room_per_wait = 0;
    int error = 0;
};
fake_stream fakes[2];
int waits = 0;

int fake_write(standard_stream stream, const char* data, std::size_t size, std::size_t& written) {
    fake_stream& fake = fakes[stream];
    if (fake.error != 0) return fake.error;
    written = std::min({size, fake.per_call, fake.room});
    if (fake.room != ANY) fake.room -= written;
    fake.taken.append(data, written);
    return 0;
}

int fake_wait(socket_handle, wait_set watched, int timeout_ms, wait_set& ready) {
    ++waits;
    ready = {};
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM}) {
        fake_stream& fake = fakes[stream];
        if (!watched.stream[stream]) continue;
        if (fake.room != ANY) fake.room += fake.room_per_wait;
        ready.stream[stream] = fake.room > 0;
    }
    // Nothing comes: the time passes, as it would; a wait without limit would hang the test.
    if (!ready.stream[STATUS_STREAM] && !ready.stream[ERROR_STREAM]) {
        EXPECT_GE(timeout_ms, 0) << "a wait without limit for a stream that never goes on";
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeout_ms, 0, 50)));
    }
    return 0;
}

class OutputPolicy : public testing::Test {
  protected:
    void SetUp() override { replace_stream_calls(fake_write, fake_wait); }
    void TearDown() override {
        replace_stream_calls(nullptr, nullptr);
        set_stop_requested(false);
        output_reset(false, false);
        fakes[0] = fakes[1] = {};
        waits = 0;
    }
};

// Each step: offer a line (text), or let the stream take `room` more and write on (no text).
struct step {
    const char* line;
    std::size_t room = ANY;
};

// What a terminal and what a pipe or file make of the same lines as the stream pauses and goes on.
TEST_F(OutputPolicy, StatusLines) {
    struct {
        const char* what;
        bool terminal;
        std::size_t per_call, room;
        std::vector<step> steps;
        const char* shown;
        status_wait waiting;
    } cases[] = {
        {"a pipe gets every line, whole and in order, three bytes a write",
         false,
         3,
         ANY,
         {{"one\r"}, {nullptr}, {nullptr}, {"two\r"}, {nullptr}, {nullptr}},
         "one\rtwo\r",
         STATUS_WRITTEN},
        {"a pipe's line waits for room, ahead of any datagram",
         false,
         ANY,
         0,
         {{"one\r"}},
         "",
         STATUS_LINE_WAITS},
        {"a paused terminal shows the newest line when it goes on",
         true,
         ANY,
         0,
         {{"one\r"}, {"two\r"}, {"three\r"}, {nullptr, ANY}},
         "three\r",
         STATUS_WRITTEN},
        {"a paused terminal's line waits beside the datagrams",
         true,
         ANY,
         0,
         {{"one\r"}},
         "",
         STATUS_NEWEST_WAITS},
        {"a line a terminal took in part is finished before the newest",
         true,
         ANY,
         5,
         {{"Surge:  1.00g\r"}, {"Surge:  2.00g\r"}, {"Surge:  3.00g\r"}, {nullptr, ANY}},
         "Surge:  1.00g\rSurge:  3.00g\r",
         STATUS_WRITTEN},
        {"a terminal that takes a line a byte at a time never shows two run together",
         true,
         1,
         ANY,
         {{"ab\r"}, {"cd\r"}, {nullptr}, {"ef\r"}, {nullptr}, {nullptr}, {nullptr}},
         "ab\ref\r",
         STATUS_WRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        output_reset(c.terminal, false);
        fakes[STATUS_STREAM] = {};
        fakes[STATUS_STREAM].per_call = c.per_call;
        fakes[STATUS_STREAM].room = c.room;
        for (const step& s : c.steps) {
            if (s.line == nullptr) fakes[STATUS_STREAM].room = s.room;
            EXPECT_EQ(s.line != nullptr ? show_line(s.line) : show_more(), 0);
        }
        EXPECT_EQ(fakes[STATUS_STREAM].taken, c.shown);
        EXPECT_EQ(status_waiting(), c.waiting);
    }
}

// How a run's output ends: a terminal's last line is ended where it is (the prompt then starts
// below it); where the status lines go elsewhere, standard error ends it, for 2>&1.
TEST_F(OutputPolicy, TheLastStatusLineIsEnded) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        output_reset(terminal, false);
        fakes[0] = fakes[1] = {};
        EXPECT_EQ(show_line("one\r"), 0);
        EXPECT_EQ(end_status_output(), 0);
        EXPECT_EQ(fakes[STATUS_STREAM].taken, terminal ? "one\r" + std::string(LINE_END) : "one\r");
        EXPECT_EQ(fakes[ERROR_STREAM].taken, terminal ? "" : std::string(LINE_END));
    }
    // No line ever reached standard output: nothing to end.
    output_reset(false, false);
    fakes[0] = fakes[1] = {};
    fakes[STATUS_STREAM].room = 0;
    EXPECT_EQ(show_line("one\r"), 0);
    EXPECT_EQ(end_status_output(), 0);
    EXPECT_EQ(fakes[ERROR_STREAM].taken, "");
}

// How long output that cannot take a line is waited for: as long as it takes before a stop
// (a failure's message may be all the user learns), a second at most after one, and not at
// all after a second stop, though what it takes at once is still written.
TEST_F(OutputPolicy, ErrorLinesWaitAsLongAsTheStopsAllow) {
    struct {
        const char* what;
        int stops;
        std::size_t room, room_per_wait;
        bool written;
        std::chrono::milliseconds at_least, at_most;
    } cases[] = {
        {"no stop: waits until the reader goes on", 0, 0, 4, true, 0ms, 500ms},
        {"a stop: gives up after a second", 1, 0, 0, false, 900ms, 1500ms},
        {"a stop: still waits for a reader that goes on", 1, 0, 4, true, 0ms, 500ms},
        {"a second stop: writes what goes at once", 2, ANY, 0, true, 0ms, 100ms},
        {"a second stop: waits for nothing", 2, 0, 4, false, 0ms, 100ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        output_reset(false, false);
        fakes[ERROR_STREAM] = {};
        fakes[ERROR_STREAM].room = c.room;
        fakes[ERROR_STREAM].room_per_wait = c.room_per_wait;
        set_stop_requested(c.stops > 0);
        if (c.stops == 2) set_stop_insisted();
        auto began = steady::now();
        write_error_line("tolvex: summary");
        auto took = steady::now() - began;
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
        const std::string line = "tolvex: summary" + std::string(LINE_END);
        EXPECT_EQ(fakes[ERROR_STREAM].taken, c.written ? line : line.substr(0, c.room));
        // A line given up gives up the lines after it: the end never waits twice.
        fakes[ERROR_STREAM].room = ANY;
        write_error_line("next");
        EXPECT_EQ(fakes[ERROR_STREAM].taken.ends_with("next" + std::string(LINE_END)), c.written);
        set_stop_requested(false);
    }
}

// A stop from outside while the terminal is paused: the newest line and the messages after it
// share one second, not a second each.
TEST_F(OutputPolicy, OneSecondForTheWholeEndAfterAStop) {
    output_reset(true, true);
    fakes[STATUS_STREAM].room = fakes[ERROR_STREAM].room = 0;
    EXPECT_EQ(show_line("one\r"), 0);
    set_stop_requested(true);
    auto began = steady::now();
    EXPECT_EQ(end_status_output(), 0);
    write_error_line("tolvex: summary");
    auto took = steady::now() - began;
    EXPECT_GE(took, 900ms);
    EXPECT_LE(took, 1500ms);
}

// A terminal that went away (its window closed) ends the run as a stop, and nothing more is
// written to it.
TEST_F(OutputPolicy, ATerminalThatWentAwayIsAStop) {
    output_reset(true, false);
    EXPECT_EQ(show_line("one\r"), 0);
    fakes[STATUS_STREAM].error = OUTPUT_GONE;
    EXPECT_FALSE(output_stopping());
    EXPECT_EQ(show_line("two\r"), OUTPUT_GONE);
    EXPECT_TRUE(output_stopping());
    EXPECT_EQ(status_waiting(), STATUS_WRITTEN);
    EXPECT_EQ(end_status_output(), 0);
    EXPECT_EQ(fakes[STATUS_STREAM].taken, "one\r");
}

// Idle, the wait sleeps the whole time asked: no busy loop between datagrams.
TEST(PlatformWait, AnIdleWaitLastsItsTimeout) {
    bool stdout_open;
    ASSERT_EQ(platform_start(stdout_open), 0); // Windows' sockets need it
    socket_handle sock;
    ASSERT_EQ(udp_bind("127.0.0.1", 0, sock), 0);
    wait_set watched, ready;
    watched.datagram = true;
    for (int wait_ms : {300, 1300}) {
        auto began = steady::now();
        ASSERT_EQ(wait_for(sock, watched, wait_ms, ready), 0);
        EXPECT_FALSE(ready.datagram);
        EXPECT_GE(steady::now() - began, std::chrono::milliseconds(wait_ms - 50));
    }
    udp_close(sock);
}

} // namespace
