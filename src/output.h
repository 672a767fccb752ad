// How lines reach standard output and standard error, whatever those are: one policy over the
// platform's two calls, "write what the stream takes now" and "wait until it takes more".
//   - A terminal gets the newest status line: a line it cannot take yet is replaced by a newer
//     one, but a line it took in part is finished first.
//   - A pipe or a file gets every status line, in order; the loop waits for it.
//   - Error lines wait for as long as it takes until a stop, then at most END_OUTPUT_WAIT after
//     it, and not at all after a second stop; what standard error takes at once is still said.
#pragma once

#include "platform.h"

#include <chrono>
#include <string>
#include <string_view>

// How long the end of a stopped run waits for output that cannot take its last lines.
inline constexpr std::chrono::milliseconds END_OUTPUT_WAIT{1000};

// Finds out what the streams are; before any line.
int output_start();

// Offers a status line (its carriage return included) and writes what standard output takes
// now. 0, OUTPUT_GONE (a terminal that went away) or the system's error.
int show_line(std::string_view line);

// What standard output still has to take: nothing; the newest line, beside which datagrams go
// on being handled (a terminal); or a line that every later one waits behind (a pipe, a file).
enum status_wait { STATUS_WRITTEN, STATUS_NEWEST_WAITS, STATUS_LINE_WAITS };
status_wait status_waiting();

// Writes more of the waiting line, as far as standard output takes it now; as show_line.
int show_more();

// At the end of a run: a terminal gets the newest line, if it takes it within END_OUTPUT_WAIT,
// and then a line end, so the shell's prompt starts below it; elsewhere standard error ends the
// last status line (where both meet, as in 2>&1). Returns a failure not yet reported.
int end_status_output();

// Whether the run is ending as stopped: a stop request, or the terminal went away.
bool output_stopping();

// One line (UTF-8, no line end) on standard error, shown right in any language of the system.
// A line given up gives up every line after it: the end of a stopped run never hangs.
void write_error_line(const std::string& text);
