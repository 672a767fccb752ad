// Writing to the log and to standard output, the same on every system: all of it, through the
// one replaceable system write.
#include "platform_shared.h"

#include <algorithm>

#ifdef TOLVEX_TESTING
#include "testing.h"

namespace {

write_call current_write = nullptr;
void* current_context = nullptr;

} // namespace

void replace_write_call(write_call call, void* context) {
    current_write = call;
    current_context = context;
}
#endif

int write_once(os_file file, bool at_offset, std::uint64_t offset, const char* data,
               std::size_t size, std::size_t& written) {
    written = 0;
#ifdef TOLVEX_TESTING
    int error = current_write != nullptr
                    ? current_write(current_context, file, at_offset, offset, data, size, written)
                    : system_write(file, at_offset, offset, data, size, written);
#else
    int error = system_write(file, at_offset, offset, data, size, written);
#endif
    written = std::min(written, size);
    return error;
}

int write_all(os_file file, bool at_offset, std::uint64_t offset, const char* data,
              std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        std::size_t done = 0;
        int error =
            write_once(file, at_offset, offset + written, data + written, size - written, done);
        written += done;
        if (error == INTERRUPTED_CALL) {
            // A signal (or, on Windows, the console handler) cut a blocked write short: a stop
            // is acted on, so a stalled pipe or a paused terminal cannot hold the run.
            if (stop_requested()) return WRITE_INTERRUPTED;
            continue;
        }
        if (error != 0) return error;
        if (done == 0) return IO_ERROR; // no progress and no reason: never taken for success
    }
    return 0;
}

int file_write_at(os_file file, std::uint64_t offset, const char* data, std::size_t size,
                  std::size_t& written) {
    return write_all(file, true, offset, data, size, written);
}
