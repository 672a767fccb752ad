/*
 * Checks the exact text that status_line, window_title and wrap_words return. The numeric fields
 * and the wrapping are driven by tables of inputs and expected strings. The huge value and the
 * title are checked by position and length instead.
 */
#include "text_wrap.h"
#include "tolvex.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
const std::string TAIL = "          "; // ten spaces

TEST(StatusLine, Fields) {
    struct {
        gforce_reading reading;
        // Rounding works on the stored binary value: 0.125 and 0.875 are exact ties and go to the
        // even digit (0.12, 0.88), while 9.995 is stored slightly below and gives 9.99.
        const char* text;
    } cases[] = {
        {{0, -0.5, 1}, "Surge:  0.00g Sway: -0.50g Heave:  1.00g"},
        {{NaN, -NaN, 0.125}, "Surge:  nang Sway:  nang Heave:  0.12g"},
        {{-0.004, -0.0, 0.875}, "Surge: -0.00g Sway: -0.00g Heave:  0.88g"},
        {{INF, -INF, 0.004}, "Surge:  infg Sway: -infg Heave:  0.00g"},
        {{9.995, -10.5, 123.456}, "Surge:  9.99g Sway: -10.50g Heave:  123.46g"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_line(c.reading), c.text + TAIL);
}

TEST(StatusLine, HugeValueIsWrittenOutWithoutExponent) {
    std::string line = status_line({1e300, 0, 0});
    std::string field = line.substr(0, line.find("g Sway:"));
    EXPECT_EQ(field.substr(0, 11), "Surge:  100");
    // 1e300 has 301 digits before the point, which come on top of the label, the space and ".00".
    EXPECT_EQ(field.size(), std::string("Surge:  .00").size() + 301);
    EXPECT_EQ(field.find_first_not_of("Surge: 0123456789."), std::string::npos) << field;
}

// The console title is cut to what fits a tab or an 80-column title bar: the stop hint first.
TEST(WindowTitle, SaysHowToStopFirst) {
    std::string title =
        window_title("C:\\Users\\someone\\Documents\\tolvex-1.0.0-win64\\tolvex.csv");
    EXPECT_LE(title.find("Ctrl+C stops") + 12, 30u) << title;
    EXPECT_NE(title.find("127.0.0.1:4321"), std::string::npos) << title;
    EXPECT_TRUE(title.ends_with("\\tolvex.csv")) << title;
}

TEST(WrapWords, BreaksBetweenWordsAndOnlyInsideThoseLongerThanALine) {
    struct {
        const char* text;
        std::size_t width;
        // A break replaces the space. A word longer than the width starts on its own line and is
        // cut at the width, and its last piece shares a line with what follows ("ath end").
        const char* wrapped;
    } cases[] = {
        {"tolvex: cannot bind", 80, "tolvex: cannot bind"},
        {"tolvex: cannot bind UDP", 14, "tolvex: cannot\nbind UDP"},
        {"one two", 7, "one two"},
        {"one two", 6, "one\ntwo"},
        {"at C:\\a\\very\\long\\path end", 8, "at\nC:\\a\\ver\ny\\long\\p\nath end"},
        {"été über", 4, "été\nüber"}, // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.wrapped) << c.text;
}

} // namespace
