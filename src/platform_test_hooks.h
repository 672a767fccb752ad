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

// What the stop handler does, and undoes for the next test; a second stop on top.
void set_stop_requested(bool requested);
void set_stop_insisted();

// The output policy's two calls into the platform, for a test's stand-ins (nullptr puts the
// platform's back), and its state as at start with streams of these kinds.
using stream_write_call = int (*)(standard_stream stream, const char* data, std::size_t size,
                                  std::size_t& written);
using stream_wait_call = int (*)(socket_handle sock, wait_set watched, int timeout_ms,
                                 wait_set& ready);
void replace_stream_calls(stream_write_call write, stream_wait_call wait);
void output_reset(bool status_terminal, bool error_terminal);

// Standard output, as the write call sees it.
os_file standard_output();
