/*
 * Reads a tolvex log back and makes packets that give its readings again. parse_replay_log checks
 * the header and each complete line and collects the rows. replay_packet takes one such row and
 * rebuilds the tick from its time and three accelerations from its readings. Each acceleration is
 * found by running candidates through compute_reading and write_fixed until the text matches the
 * target's.
 */
#include "replay.h"

#include "csv_log.h"
#include "fixed_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr const char* COLUMNS[] = {"Time", "Surge", "Sway", "Heave"};

// A plain decimal (optional sign, digits, optional point and digits), or nan, inf, -inf.
bool parse_value(std::string_view text, double& value) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr std::pair<std::string_view, double> WORDS[] = {
        {"nan", std::numeric_limits<double>::quiet_NaN()}, {"inf", INF}, {"-inf", -INF}};
    for (const auto& [word, special] : WORDS) {
        if (text == word) {
            value = special;
            return true;
        }
    }
    // The scan fixes the grammar before from_chars sees the text, so "1e5", ".5", "5." and "+inf"
    // are refused.
    std::size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (digits == 0) return false;
    if (i < text.size() && text[i] == '.') {
        std::size_t decimals = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++decimals;
        if (decimals == 0) return false;
    }
    if (i != text.size()) return false;
    // from_chars accepts a leading minus but not a plus.
    std::string_view number = text.starts_with('+') ? text.substr(1) : text;
    auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number of valid form but out of double's range, such as 400 digits, fails here.
    return failure == std::errc() && end == number.data() + number.size();
}

std::string text_of(double value) {
    char text[FIXED_TEXT_MAX];
    return std::string(text, write_fixed(text, value, 6));
}

// What tolvex reads on one axis (0 surge, 1 sway, 2 heave) of a level body with acceleration a.
double reading_of(int axis, float a) {
    // Zero angles make the body level, and only the one acceleration is set.
    telemetry_packet packet{};
    (axis == 0 ? packet.acc_x : axis == 1 ? packet.acc_y : packet.acc_z) = a;
    gforce_reading reading = compute_reading(packet);
    return axis == 0 ? reading.surge : axis == 1 ? reading.sway : reading.heave;
}

// The float acceleration whose reading tolvex logs as the target's text, if one is near: the
// floats either side of the first guess, nearest first.
float acceleration_for(int axis, double target) {
    if (std::isnan(target) || std::isinf(target)) return static_cast<float>(target);
    const std::string wanted = text_of(target);
    // A level body at rest reads 1 on heave, so that is taken off first: a heave of 1.5 gives 0.5
    // * G, while a surge of 0.5 gives the same without it.
    float guess = static_cast<float>((target - (axis == 2 ? 1.0 : 0.0)) * G);
    float below = guess, above = guess;
    // The first pass tries the guess itself, since both candidates start there. Each later pass
    // moves one float further out on both sides, upper one first.
    for (int step = 0; step < 64; ++step) {
        for (float candidate : {above, below})
            if (text_of(reading_of(axis, candidate)) == wanted) return candidate;
        above = std::nextafter(above, std::numeric_limits<float>::infinity());
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
    }
    return guess; // too large for single precision to land on the row's text
}

} // namespace

// The log is cleared first. On failure error says why, and log still holds the rows read before
// the bad line.
bool parse_replay_log(std::string_view text, replay_log& log, std::string& error) {
    log = {};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) {
        error = "the file is empty, not a tolvex log";
        return false;
    }
    std::size_t empty_line = 0, line_number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without its newline a last row may have lost digits and still look whole ("0.12" from
        // "0.123"), so it is dropped unparsed and flagged. A complete header alone is a valid log
        // with no rows.
        if (end == std::string_view::npos) { // a row cut short: left out
            if (line_number == 0 && text == LOG_HEADER) return true;
            log.cut_last_line = true;
            return line_number > 0 ? true : (error = "line 1: not a tolvex log", false);
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++line_number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto fail = [&](std::size_t at, const std::string& what) {
            error = "line " + std::to_string(at) + ": " + what;
            return false;
        };
        if (line_number == 1) {
            if (line != LOG_HEADER)
                return fail(1, "not a tolvex log: the header is '" +
                                   std::string(line.substr(0, 60)) + "', expected '" +
                                   std::string(LOG_HEADER) + "'");
            continue;
        }
        if (line.empty()) {
            if (empty_line == 0) empty_line = line_number;
            continue;
        }
        if (empty_line != 0) return fail(empty_line, "an empty line among the rows");
        double values[4];
        std::size_t field = 0, start = 0;
        // The loop runs one past the end so that the last field, which has no comma after it, is
        // closed too.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] != ',') continue;
            // Fields past the fourth are counted but not stored, which keeps values in bounds and
            // lets the error give the true number.
            if (field < 4) {
                std::string_view value = line.substr(start, i - start);
                if (!parse_value(value, values[field]))
                    return fail(line_number, "'" + std::string(value.substr(0, 40)) + "' in the " +
                                                 COLUMNS[field] + " column is not a number");
            }
            ++field;
            start = i + 1;
        }
        if (field != 4)
            return fail(line_number,
                        "expected 4 values separated by commas, found " + std::to_string(field));
        // The upper bound is the time of the largest 32-bit tick, so replay_packet can convert it
        // without overflow. The isfinite test catches nan, which would pass both comparisons; the
        // other three columns may hold nan or inf.
        if (!std::isfinite(values[0]) || values[0] < 0 ||
            values[0] > 0xFFFFFFFFp0 / TICKS_PER_SECOND)
            return fail(line_number, "the Time '" + std::string(line.substr(0, line.find(','))) +
                                         "' is no time tolvex logs");
        log.rows.push_back({values[0], {values[1], values[2], values[3]}});
    }
    return true;
}

telemetry_packet replay_packet(const log_row_values& row) {
    telemetry_packet packet{};
    // The logged time is a rounded decimal, so the product can fall just under a whole tick;
    // rounding to nearest recovers it where truncation would give the tick before.
    packet.tick = static_cast<std::uint32_t>(std::llround(row.time * TICKS_PER_SECOND));
    // Level, so the vertical adds (0, 0, 1) exactly.
    packet.acc_x = acceleration_for(0, row.reading.surge);
    packet.acc_y = acceleration_for(1, row.reading.sway);
    packet.acc_z = acceleration_for(2, row.reading.heave);
    return packet;
}
