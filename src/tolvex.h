// The program: start-up, the receive loop and the live console line.
#pragma once

#include "gforce_reading.h"

#include <string>

// The console line for one reading, its ten trailing spaces included, no carriage return.
std::string status_line(gforce_reading reading);

// Binds the socket, opens the log and handles datagrams until interrupted or a failure;
// returns the process's exit status.
int tolvex_main();
