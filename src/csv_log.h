// The CSV log of every reading: "tolvex.csv", emptied at each start, written in whole rows.
#pragma once

#include "gforce_reading.h"
#include "platform.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* LOG_NAME = "tolvex.csv";
inline constexpr std::size_t LOG_BUFFER_BYTES = 64 * 1024; // written out when this full
// The longest a handled row waits before it is written out: what a killed run can lose.
inline constexpr std::chrono::milliseconds LOG_MAX_DELAY{1000};

// The first line of every log.
inline constexpr std::string_view LOG_HEADER = "Time,Surge,Sway,Heave";

using log_clock = std::chrono::steady_clock;

struct csv_log {
    const char* path = nullptr;
    bool open = false;
    os_file file = 0;
    file_identity identity;
    std::string pending; // whole rows not yet written out, in order
    std::uint64_t pending_rows = 0;
    log_clock::time_point oldest;   // when the first of them was handled
    log_clock::time_point checked;  // when the file and its name were last looked at
    std::uint64_t size_on_disk = 0; // bytes of whole lines in the file
    std::uint64_t rows_on_disk = 0; // rows among them
    std::string last_line;          // the last of them, its line end included
    bool failed = false;            // a write-out failed: the file stays as it was cut back
};

// Each returns 0, a system error code, WRITE_INTERRUPTED or one of the LOG_ codes.

// Creates or empties the file and writes the header.
int log_open(csv_log& log, const char* path);

// Appends one row; writes out what is waiting when the buffer is full.
int log_row(csv_log& log, std::uint32_t tick, gforce_reading reading, log_clock::time_point now);

// Checks that the file is as long as what was written to it, writes out every waiting row, then
// checks that the name still leads to the file. If the write fails, the file is cut back to its
// last whole row, and pending_rows says what is not in it.
int log_write_out(csv_log& log, log_clock::time_point now);

// Writes out and checks when it is due: the oldest waiting row LOG_MAX_DELAY old, or the last
// check that long ago. Called on every pass, so neither a flood of datagrams nor a stalled
// output can put it off.
int log_keep_up(csv_log& log, log_clock::time_point now);

// How long until log_keep_up has something to do.
std::chrono::milliseconds log_time_left(const csv_log& log, log_clock::time_point now);

// Writes out what is waiting (unless a write-out failed before) and closes the file; safe on a
// log never opened.
int log_close(csv_log& log);

// One row without its line end: time in seconds, then surge, sway and heave.
std::string csv_row(std::uint32_t tick, gforce_reading reading);
