// Seams for tests of the platform layer and of what uses it: never called by the program.
#pragma once

#include "platform.h"

// Every write to a file or to standard output goes through one system write, which may write
// less than asked. A test puts its own in place to fail as a disk, a pipe or a terminal can;
// context is handed to it on every call (nullptr for call puts the system's back). at_offset is
// false for standard output.
using write_call = int (*)(void* context, os_file file, bool at_offset, std::uint64_t offset,
                           const char* data, std::size_t size, std::size_t& written);
void replace_write_call(write_call call, void* context = nullptr);

// The system's write, one call of it; written says how much got there.
int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written);

// The system's codes for a call that a signal or a stop request cut short, for an I/O error and
// for an output that cannot take more without waiting.
extern const int INTERRUPTED_CALL;
extern const int IO_ERROR;
extern const int WOULD_BLOCK;

// What the stop handler does, and undoes for the next test.
void set_stop_requested(bool requested);

// Makes the status line go to file as it goes to a terminal (true) or to a pipe (false), as if
// it were standard output; show_status_on(standard_output(), ...) after a test.
void show_status_on(os_file file, bool terminal);

// Standard output, as the write call sees it.
os_file standard_output();
