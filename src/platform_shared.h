// What the platform files share among themselves; nothing outside the platform layer uses it.
#pragma once

#include "platform_test_hooks.h"

// One call of the write in force (the system's, or a test's).
int write_once(os_file file, bool at_offset, std::uint64_t offset, const char* data,
               std::size_t size, std::size_t& written);

// All of data, through write_once. A signal that is no stop does not end it; a stop does
// (WRITE_INTERRUPTED).
int write_all(os_file file, bool at_offset, std::uint64_t offset, const char* data,
              std::size_t size, std::size_t& written);
