// What the platform files share among themselves (and the tests of the log, which write through
// the system's own call); nothing else of the program uses it.
#pragma once

#include "platform.h"

// The system's write, one call of it; written says how much got there.
int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written);

// The system's codes for a call that a signal or a stop request cut short, and for an I/O error.
extern const int INTERRUPTED_CALL;
extern const int IO_ERROR;

// One call of the write in force (the system's, or a test's).
int write_once(os_file file, bool at_offset, std::uint64_t offset, const char* data,
               std::size_t size, std::size_t& written);

// All of data, through write_once. A signal that is no stop does not end it; a stop does
// (WRITE_INTERRUPTED).
int write_all(os_file file, bool at_offset, std::uint64_t offset, const char* data,
              std::size_t size, std::size_t& written);
