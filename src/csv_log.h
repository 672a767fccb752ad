// The CSV log of every reading: "tolvex.csv", emptied at each start.
#pragma once

#include "gforce_reading.h"

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr const char* LOG_NAME = "tolvex.csv";
inline constexpr double TICKS_PER_SECOND = 50.0;
inline constexpr std::size_t LOG_BUFFER_BYTES = 64 * 1024;

struct csv_log {
    std::FILE* file = nullptr;
};

// Each returns 0 or the errno value of what failed.
int log_open(csv_log& log, const char* path); // creates or empties the file, writes the header
int log_row(csv_log& log, std::uint32_t tick, gforce_reading reading);
int log_close(csv_log& log); // writes out the buffered rows; safe on a log never opened

// One row without its line end: time in seconds, then surge, sway and heave.
std::string csv_row(std::uint32_t tick, gforce_reading reading);
