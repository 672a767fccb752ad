#include "platform_test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr bool WRITES_BLOCK = true; // a console or a pipe cannot say "not now"
#else
constexpr bool WRITES_BLOCK = false;
#endif

// Stands in for standard output: takes at most `per_call` bytes a call; while `paused` it takes
// nothing, as a paused terminal or a stalled pipe (blocking where writes block); on the call
// numbered `interrupt_at` it fails as a signal would, noting a stop first if asked.
struct recorded_output {
    std::string text;
    std::size_t per_call = 3;
    std::atomic<bool> paused{false};
    int calls = 0;
    int interrupt_at = -1;
    bool stop_with_interrupt = false;

    static int write(void* context, os_file, bool at_offset, std::uint64_t, const char* data,
                     std::size_t size, std::size_t& written) {
        auto& out = *static_cast<recorded_output*>(context);
        EXPECT_FALSE(at_offset) << "standard output is written in order";
        written = 0;
        while (WRITES_BLOCK && out.paused) std::this_thread::sleep_for(1ms);
        if (out.paused) return WOULD_BLOCK;
        if (out.calls++ == out.interrupt_at) {
            if (out.stop_with_interrupt) set_stop_requested(true);
            return INTERRUPTED_CALL;
        }
        written = std::min(size, out.per_call);
        out.text.append(data, written);
        return 0;
    }
};

class StatusOutput : public testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        output = standard_output();
#else
        // A real pipe with room, so waiting for room is real; what is written goes to `out`.
        ASSERT_EQ(::pipe(pipe_ends), 0);
        output = static_cast<os_file>(pipe_ends[1]);
#endif
        replace_write_call(recorded_output::write, &out);
    }
    void TearDown() override {
        out.paused = false;
        finish_status_output(5000);
        show_status_on(standard_output(), false);
        replace_write_call(nullptr);
        set_stop_requested(false);
#ifndef _WIN32
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
#endif
    }

    // Offers the line as the program does; false if it was not taken.
    bool show(const std::string& line, int& error, int wait_ms = 1000) {
        bool shown = false;
        error = show_line(line, wait_ms, shown);
        return shown;
    }
    // Lets what is on its way out: the writer thread's line, the line a terminal held back.
    int let_out() {
        out.paused = false;
        int error = show_held_line();
        int finished = finish_status_output(5000);
        return error != 0 ? error : finished;
    }

    recorded_output out;
    os_file output = 0;
    int pipe_ends[2] = {-1, -1};
};

// To a pipe or a file every line goes whole and in order, whatever the system's write takes.
TEST_F(StatusOutput, EveryLineGoesWholeToAPipe) {
    show_status_on(output, false);
    int error;
    for (const char* line : {"Surge:  0.00g\r", "Surge:  1.00g\r", "Surge: -1.00g\r"}) {
        EXPECT_TRUE(show(line, error));
        EXPECT_EQ(error, 0);
    }
    EXPECT_EQ(let_out(), 0);
    EXPECT_EQ(out.text, "Surge:  0.00g\rSurge:  1.00g\rSurge: -1.00g\r");
}

// A signal that is no stop request (a resized terminal, a stopped and continued job) must not
// end the run; a stop request must, even while the reader has stalled.
TEST_F(StatusOutput, AnInterruptedWriteEndsOnlyForAStop) {
    show_status_on(output, false);
    int error;
    out.interrupt_at = 2;
    EXPECT_TRUE(show("Surge:  0.00g\r", error));
    EXPECT_EQ(let_out(), 0);
    EXPECT_EQ(out.text, "Surge:  0.00g\r");

    out.text.clear();
    out.calls = 0;
    out.stop_with_interrupt = true;
    show("Surge:  0.00g\r", error);
    int finished = let_out();
    EXPECT_EQ(error != 0 ? error : finished, WRITE_INTERRUPTED);
    EXPECT_EQ(out.text, "Surge:");
    EXPECT_FALSE(show("x\r", error)) << "nothing is written once a stop is requested";
    EXPECT_EQ(error, WRITE_INTERRUPTED);
}

TEST_F(StatusOutput, AWriteThatMakesNoProgressIsAFailureWithAReason) {
    show_status_on(output, false);
    out.per_call = 0;
    int error;
    show("x\r", error);
    int finished = let_out();
    if (error == 0) error = finished;
    EXPECT_NE(error, 0);
    EXPECT_NE(error, WRITE_INTERRUPTED);
    EXPECT_FALSE(system_error_text(error).empty());
}

// A pipe without room holds the line only as long as the caller allows, so the log can be kept
// up meanwhile; then the line is offered again and goes out in its turn.
TEST_F(StatusOutput, APipeWithoutRoomIsWaitedForOnlyAsLongAsAllowed) {
    show_status_on(output, false);
    int error;
#ifdef _WIN32
    out.paused = true;
    ASSERT_TRUE(show("one\r", error)); // the writer takes it and is held up
#else
    replace_write_call(nullptr); // the real pipe, filled up
    ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    while (::write(pipe_ends[1], "0123456789abcdef", 16) > 0) {
    }
    ::fcntl(pipe_ends[1], F_SETFL, 0);
#endif
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(show("two\r", error, 100));
    EXPECT_EQ(error, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 90ms);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
#ifndef _WIN32
    char drained[1 << 16];
    while (::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK) == 0 &&
           ::read(pipe_ends[0], drained, sizeof drained) > 0) {
    }
    replace_write_call(recorded_output::write, &out);
#endif
    out.paused = false;
    EXPECT_TRUE(show("two\r", error));
    EXPECT_EQ(let_out(), 0);
    EXPECT_EQ(out.text, WRITES_BLOCK ? "one\rtwo\r" : "two\r");
}

// A terminal that cannot take output (paused by the user) never holds the caller up; when it
// goes on it shows the newest line, not the ones it missed.
TEST_F(StatusOutput, APausedTerminalShowsTheNewestLineWhenItGoesOn) {
    show_status_on(output, true);
    out.per_call = 100;
    out.paused = true;
    int error;
    auto began = std::chrono::steady_clock::now();
    for (const char* line : {"Surge:  1.00g\r", "Surge:  2.00g\r", "Surge:  3.00g\r"}) {
        EXPECT_TRUE(show(line, error));
        EXPECT_EQ(error, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
    EXPECT_EQ(let_out(), 0);
    // Where writes block, the first line may have been on its way when the pause began.
    EXPECT_TRUE(out.text == "Surge:  3.00g\r" ||
                (WRITES_BLOCK && out.text == "Surge:  1.00g\rSurge:  3.00g\r"))
        << out.text;
}

#ifndef _WIN32
// A line the terminal took only in part is finished before the newest, or the screen would
// show the two run together.
TEST_F(StatusOutput, ALineBegunOnATerminalIsFinishedFirst) {
    show_status_on(output, true);
    out.per_call = 5;
    int error;
    // Takes "Surge", then the terminal is paused.
    replace_write_call(
        [](void* context, os_file file, bool at_offset, std::uint64_t offset, const char* data,
           std::size_t size, std::size_t& written) {
            auto& out = *static_cast<recorded_output*>(context);
            int result =
                recorded_output::write(context, file, at_offset, offset, data, size, written);
            out.paused = true;
            return result;
        },
        &out);
    EXPECT_TRUE(show("Surge:  1.00g\r", error));
    EXPECT_TRUE(show("Surge:  2.00g\r", error));
    EXPECT_TRUE(show("Surge:  3.00g\r", error));
    EXPECT_EQ(out.text, "Surge");
    replace_write_call(recorded_output::write, &out);
    out.per_call = 100;
    EXPECT_EQ(let_out(), 0);
    EXPECT_EQ(out.text, "Surge:  1.00g\rSurge:  3.00g\r");
}
#endif

} // namespace
