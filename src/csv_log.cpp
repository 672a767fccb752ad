#include "csv_log.h"

#include <cerrno>
#include <string_view>

namespace {

// Some C libraries leave errno alone on a short write; never report a failure as "Success".
int write_error() { return errno != 0 ? errno : EIO; }

int write_line(std::FILE* file, std::string_view line) {
    // Text mode turns '\n' into the platform's line end. fwrite, not fputc: some C runtimes
    // flush the stream on every fputc of a '\n'.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
        std::fwrite("\n", 1, 1, file) != 1)
        return write_error();
    return 0;
}

} // namespace

int log_open(csv_log& log, const char* path) {
    errno = 0;
    log.file = std::fopen(path, "w");
    if (log.file == nullptr) return write_error();
    // Rows are not flushed one by one; a large buffer keeps a fast stream to few writes.
    if (std::setvbuf(log.file, nullptr, _IOFBF, LOG_BUFFER_BYTES) != 0) {
        int error = write_error();
        log_close(log);
        return error;
    }
    return write_line(log.file, "Time,Surge,Sway,Heave");
}

std::string csv_row(std::uint32_t tick, gforce_reading reading) {
    char text[4 * (FIXED_TEXT_MAX + 1)];
    char* end = write_fixed(text, tick / TICKS_PER_SECOND, 6);
    for (double value : {reading.surge, reading.sway, reading.heave}) {
        *end++ = ',';
        end = write_fixed(end, value, 6);
    }
    return std::string(text, end);
}

int log_row(csv_log& log, std::uint32_t tick, gforce_reading reading) {
    return write_line(log.file, csv_row(tick, reading));
}

int log_close(csv_log& log) {
    if (log.file == nullptr) return 0;
    errno = 0;
    int result = std::fclose(log.file);
    log.file = nullptr;
    return result == 0 ? 0 : write_error();
}
