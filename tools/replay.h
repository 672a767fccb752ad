// Replaying a tolvex.csv: its rows read back, and a datagram for each that tolvex reads as that
// row again.
#pragma once

#include "gforce_reading.h"
#include "telemetry_packet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct log_row_values {
    double time;            // seconds, as logged
    gforce_reading reading; // as logged
};

struct replay_log {
    std::vector<log_row_values> rows;
    bool cut_last_line = false; // a last line without its line end: a row cut short, left out
};

// Reads a log the way the viewer does: the header, then rows of four plain decimals (or nan,
// inf, -inf), either line end, empty lines at the end ignored. False with error set (with its
// line number) when it is not a tolvex log.
bool parse_replay_log(std::string_view text, replay_log& log, std::string& error);

// The datagram for one row: its tick from the time, angles 0, and accelerations that give the
// row's surge, sway and heave (gravity adds 1 g to heave at level). Among the single-precision
// floats near each, the one whose reading tolvex logs with the row's own text, where there is
// one (for every value within about 13 g, and for nan, inf and -inf).
telemetry_packet replay_packet(const log_row_values& row);
