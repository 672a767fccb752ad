// Seams for the tests, compiled only into the test library (TOLVEX_TESTING): the programs that
// ship have none of them.
#pragma once

#include "platform.h"
#include "platform_shared.h"

#ifndef TOLVEX_TESTING
#error "testing.h is for the test library only"
#endif

// Every write to a file goes through one system write, which may write less than asked. A test
// puts its own in place to fail as a disk can; context is handed to it on every call (nullptr
// for call puts the system's back).
using write_call = int (*)(void* context, os_file file, bool at_offset, std::uint64_t offset,
                           const char* data, std::size_t size, std::size_t& written);
void replace_write_call(write_call call, void* context = nullptr);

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
