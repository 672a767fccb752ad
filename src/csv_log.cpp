#include "csv_log.h"

#include "fixed_text.h"

#include <algorithm>
#include <string_view>

namespace {

void append_row(std::string& text, std::uint32_t tick, gforce_reading reading) {
    char row[4 * (FIXED_TEXT_MAX + 1)];
    char* end = write_fixed(row, tick / TICKS_PER_SECOND, 6);
    for (double value : {reading.surge, reading.sway, reading.heave}) {
        *end++ = ',';
        end = write_fixed(end, value, 6);
    }
    text.append(row, end);
}

// Whether the file is as tolvex left it: as long, and ending in the last line it wrote. Writing
// on at the old end of a file another program emptied would leave a hole of NUL bytes before the
// rows; writing over what it appended would destroy that.
int check_contents(const csv_log& log) {
    file_status now;
    if (int error = file_status_of(log.file, now)) return error;
    if (now.size < log.size_on_disk) return now.size == 0 ? LOG_EMPTIED : LOG_CUT;
    std::string there(log.last_line.size(), '\0');
    std::size_t got = 0;
    if (int error = file_read_at(log.file, log.size_on_disk - there.size(), there.data(),
                                 there.size(), got))
        return error;
    if (got != there.size() || there != log.last_line) return LOG_OVERWRITTEN;
    return now.size > log.size_on_disk ? LOG_EXTENDED : 0;
}

// Whether the name still leads to the file being written: a log deleted, renamed away or
// replaced while running would otherwise take every later row with it, unnoticed.
int check_name(const csv_log& log) {
    bool exists = false;
    file_identity there;
    if (int error = path_identity(log.path, exists, there)) return error;
    if (exists && there == log.identity) return 0;
    file_status now;
    if (int error = file_status_of(log.file, now)) return error;
    if (now.links > 0) return LOG_RENAMED;
    return exists ? LOG_REPLACED : LOG_REMOVED;
}

} // namespace

int log_open(csv_log& log, const char* path) {
    log = {};
    log.path = path;
    log.checked = log_clock::now();
    if (int error = file_create(path, log.file)) return error;
    log.open = true;
    log.pending.reserve(LOG_BUFFER_BYTES + 4 * (FIXED_TEXT_MAX + 1) + LINE_END.size());
    file_status status;
    if (int error = file_status_of(log.file, status)) return error;
    log.identity = status.identity;
    std::string header(LOG_HEADER);
    header += LINE_END;
    std::size_t written = 0;
    if (int error = file_write_at(log.file, 0, header.data(), header.size(), written)) {
        log.failed = true;
        return error;
    }
    log.size_on_disk = header.size();
    log.last_line = header;
    return 0;
}

std::string csv_row(std::uint32_t tick, gforce_reading reading) {
    std::string row;
    append_row(row, tick, reading);
    return row;
}

int log_row(csv_log& log, std::uint32_t tick, gforce_reading reading, log_clock::time_point now) {
    if (log.pending.empty()) log.oldest = now;
    append_row(log.pending, tick, reading);
    log.pending += LINE_END;
    ++log.pending_rows;
    return log.pending.size() >= LOG_BUFFER_BYTES ? log_write_out(log, now) : 0;
}

int log_write_out(csv_log& log, log_clock::time_point now) {
    log.checked = now;
    if (int error = check_contents(log)) {
        log.failed = true; // nothing more goes into a file that is no longer as it was written
        return error;
    }
    if (!log.pending.empty()) {
        // Always at the end of the last whole line, so a row cut short is written over.
        std::size_t written = 0;
        int error = file_write_at(log.file, log.size_on_disk, log.pending.data(),
                                  log.pending.size(), written);
        std::string_view done = std::string_view(log.pending).substr(0, written);
        std::size_t whole = error == 0 ? done.size() : done.rfind('\n') + 1; // npos + 1 is 0
        auto rows =
            static_cast<std::uint64_t>(std::count(done.begin(), done.begin() + whole, '\n'));
        if (whole > 0) {
            std::size_t start = done.rfind('\n', whole - 2) + 1; // npos + 1 is 0
            log.last_line.assign(done.substr(start, whole - start));
        }
        log.size_on_disk += whole;
        log.rows_on_disk += rows;
        log.pending_rows -= rows;
        log.pending.erase(0, whole);
        if (error != 0) {
            // Never leave half a row: a reader, or the next run's viewer, takes whole rows only.
            if (written > whole) file_truncate(log.file, log.size_on_disk);
            if (error != WRITE_INTERRUPTED) log.failed = true;
            return error;
        }
    }
    int error = check_name(log);
    if (error != 0) log.failed = true;
    return error;
}

std::chrono::milliseconds log_time_left(const csv_log& log, log_clock::time_point now) {
    log_clock::time_point due = log.checked + LOG_MAX_DELAY;
    if (!log.pending.empty()) due = std::min(due, log.oldest + LOG_MAX_DELAY);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    return std::clamp(left, std::chrono::milliseconds(0), LOG_MAX_DELAY);
}

int log_keep_up(csv_log& log, log_clock::time_point now) {
    if (log.failed || log_time_left(log, now).count() > 0) return 0;
    return log_write_out(log, now);
}

int log_close(csv_log& log) {
    if (!log.open) return 0;
    int error = log.failed ? 0 : log_write_out(log, log_clock::now());
    log.open = false;
    int close_error = file_close(log.file);
    return error != 0 ? error : close_error;
}
