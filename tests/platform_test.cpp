#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Stands in for the system's write to standard output: takes at most three bytes a call, and on
// the calls listed in `interrupt_at` fails as a signal would, noting a stop first if asked.
struct recorded_output {
    static inline std::string text;
    static inline int calls = 0;
    static inline int interrupt_at = -1;
    static inline bool stop_with_interrupt = false;

    static int write(os_file, bool at_offset, std::uint64_t, const char* data, std::size_t size,
                     std::size_t& written) {
        EXPECT_FALSE(at_offset) << "standard output is written in order";
        written = 0;
        if (calls++ == interrupt_at) {
            if (stop_with_interrupt) set_stop_requested(true);
            return INTERRUPTED_CALL;
        }
        written = std::min<std::size_t>(size, 3);
        text.append(data, written);
        return 0;
    }
};

class StandardOutput : public testing::Test {
  protected:
    void SetUp() override {
        recorded_output::text.clear();
        recorded_output::calls = 0;
        recorded_output::interrupt_at = -1;
        recorded_output::stop_with_interrupt = false;
        replace_write_call(recorded_output::write);
    }
    void TearDown() override {
        replace_write_call(nullptr);
        set_stop_requested(false);
    }
};

TEST_F(StandardOutput, ShortWritesAreCarriedOnUntilAllIsOut) {
    EXPECT_EQ(write_standard_output("Surge:  0.00g\r", 14), 0);
    EXPECT_EQ(recorded_output::text, "Surge:  0.00g\r");
}

// A signal that is no stop request (a resized terminal, a stopped and continued job) must not
// end the run; a stop request must, even while the reader has stalled.
TEST_F(StandardOutput, AnInterruptedWriteEndsOnlyForAStop) {
    recorded_output::interrupt_at = 2;
    EXPECT_EQ(write_standard_output("Surge:  0.00g\r", 14), 0);
    EXPECT_EQ(recorded_output::text, "Surge:  0.00g\r");

    recorded_output::text.clear();
    recorded_output::calls = 0;
    recorded_output::stop_with_interrupt = true;
    EXPECT_EQ(write_standard_output("Surge:  0.00g\r", 14), WRITE_INTERRUPTED);
    EXPECT_EQ(recorded_output::text, "Surge:");
}

TEST_F(StandardOutput, NothingIsWrittenOnceAStopIsRequested) {
    set_stop_requested(true);
    EXPECT_EQ(write_standard_output("x\r", 2), WRITE_INTERRUPTED);
    EXPECT_EQ(recorded_output::calls, 0);
}

TEST_F(StandardOutput, AWriteThatMakesNoProgressIsAFailureWithAReason) {
    replace_write_call(
        [](os_file, bool, std::uint64_t, const char*, std::size_t, std::size_t& written) {
            written = 0;
            return 0;
        });
    int error = write_standard_output("x\r", 2);
    EXPECT_NE(error, 0);
    EXPECT_NE(error, WRITE_INTERRUPTED);
    EXPECT_FALSE(system_error_text(error).empty());
}

} // namespace
