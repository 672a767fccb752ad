// The program: start-up, the receive loop and the live console line.
#pragma once

#include "gforce_reading.h"

#include <string>

// The console line for one reading, its ten trailing spaces included, no carriage return.
std::string status_line(gforce_reading reading);

// What the console window's title says while tolvex runs: how to stop it first, where a tab or a
// narrow title bar cuts it.
std::string window_title(const std::string& log_name);

// What -h, --help or /? prints: what tolvex does, the datagram, the log, how to stop.
std::string usage_text();

// Binds the socket, opens the log and handles datagrams until interrupted or a failure;
// returns the process's exit status. tolvex takes no arguments: any is refused (status 2)
// before the port or the log is touched, as an option the user believes in would be ignored.
int tolvex_main(int argc, char** argv);
