#include "csv_log.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#ifndef _WIN32
#include <cstring>
#include <sys/stat.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
const std::string EOL(LINE_END);
const std::string HEADER = "Time,Surge,Sway,Heave" + EOL;

#ifdef _WIN32
constexpr int NO_SUCH_DIRECTORY = 3; // ERROR_PATH_NOT_FOUND
constexpr int IS_A_DIRECTORY = 5;    // ERROR_ACCESS_DENIED
#else
constexpr int NO_SUCH_DIRECTORY = ENOENT;
constexpr int IS_A_DIRECTORY = EISDIR;
#endif

TEST(CsvRow, Rows) {
    struct {
        std::uint32_t tick;
        gforce_reading reading;
        const char* row;
    } cases[] = {
        {100, {0, 0, 1}, "2.000000,0.000000,0.000000,1.000000"},
        {123, {-0.4794255386, 0, 0.8775825619}, "2.460000,-0.479426,0.000000,0.877583"},
        {0, {0, 0.99999999, -4.37e-8}, "0.000000,0.000000,1.000000,-0.000000"},
        {7, {NaN, -NaN, NaN}, "0.140000,nan,nan,nan"},
        {4294967295u, {INF, -INF, -1e-7}, "85899345.900000,inf,-inf,-0.000000"},
        {1, {-0.0, 0.0000005, 0.0000015}, "0.020000,-0.000000,0.000000,0.000002"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_row(c.tick, c.reading), c.row);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in for the system's write that a test scripts: it lets `allow` more bytes through to
// the file, then fails with `error` (0: a write that makes no progress and gives no reason).
struct scripted_write {
    std::size_t allow = 0;
    int error = 0;
    bool stop_on_failure = false;

    static int write(void* context, os_file file, bool at_offset, std::uint64_t offset,
                     const char* data, std::size_t size, std::size_t& written) {
        auto& script = *static_cast<scripted_write*>(context);
        written = std::min(size, script.allow);
        script.allow -= written;
        if (written > 0) { // what it lets through really goes to the file, as a partial write
            std::size_t done = 0;
            return system_write(file, at_offset, offset, data, written, done);
        }
        if (script.stop_on_failure) set_stop_requested(true);
        return script.error;
    }
    void put_in_place() { replace_write_call(write, this); }
};

class CsvLogFile : public testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tolvex-log-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "tolvex.csv").string();
    }
    void TearDown() override {
        replace_write_call(nullptr);
        set_stop_requested(false);
        log_close(log);
        std::filesystem::remove_all(dir);
    }

    std::string contents() const { return read_text(path); }

    // Rows 0 to count - 1, handled at `now`; returns the text they make in the file.
    std::string add_rows(std::uint32_t count, log_clock::time_point now, int& error) {
        std::string text;
        error = 0;
        for (std::uint32_t tick = 0; tick < count && error == 0; ++tick) {
            gforce_reading reading{tick * 0.001, -1.0, 1.0};
            error = log_row(log, tick, reading, now);
            text += csv_row(tick, reading) + EOL;
        }
        return text;
    }

    std::filesystem::path dir;
    std::string path;
    csv_log log;
    const log_clock::time_point start = log_clock::now();
};

TEST_F(CsvLogFile, EmptiesAnEarlierLogAndGoesOutInWholeRowsOnly) {
    std::ofstream(path) << "rows of an earlier run\n";
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    EXPECT_EQ(contents(), HEADER) << "the header is on disk at once";
    // Enough rows to pass through the buffer several times; the file never holds half a row.
    std::string expected = HEADER;
    std::uint64_t size_on_disk = log.size_on_disk;
    for (std::uint32_t tick = 0; tick < 10000; ++tick) {
        gforce_reading reading{tick * 0.001, -1.0, 1.0};
        ASSERT_EQ(log_row(log, tick, reading, start), 0);
        expected += csv_row(tick, reading) + EOL;
        if (log.size_on_disk != size_on_disk) {
            size_on_disk = log.size_on_disk;
            std::string on_disk = contents();
            ASSERT_EQ(on_disk.size(), size_on_disk);
            ASSERT_GT(on_disk.size(), LOG_BUFFER_BYTES / 2) << "written out before it was full";
            ASSERT_TRUE(expected.starts_with(on_disk) && on_disk.ends_with(EOL));
        }
    }
    ASSERT_EQ(log_close(log), 0);
    EXPECT_EQ(log.rows_on_disk, 10000u);
    std::string written = contents();
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected)
        << "first difference at byte "
        << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
               written.begin();
}

// A killed run loses at most LOG_MAX_DELAY of rows: the oldest waiting row decides. With no
// rows, the file is still looked at that often.
// A write that takes a few bytes at a time (a busy network share) goes on where it stopped,
// header included, so every byte lands at its place.
TEST_F(CsvLogFile, ShortWritesGoOnWhereTheyStopped) {
    replace_write_call([](void*, os_file file, bool at_offset, std::uint64_t offset,
                          const char* data, std::size_t size, std::size_t& written) {
        return system_write(file, at_offset, offset, data, std::min<std::size_t>(size, 7), written);
    });
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    int error = 0;
    std::string rows = add_rows(50, start, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(log_close(log), 0);
    EXPECT_EQ(contents(), HEADER + rows);
}

TEST_F(CsvLogFile, WaitingRowsAreWrittenOutOnceTheOldestIsDue) {
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    const log_clock::time_point opened = log.checked;
    ASSERT_EQ(log_keep_up(log, opened), 0);
    ASSERT_EQ(log_row(log, 1, {0, 0, 1}, opened + 100ms), 0);
    ASSERT_EQ(log_row(log, 2, {0, 0, 1}, opened + 700ms), 0);
    EXPECT_EQ(log_time_left(log, opened + 700ms), 300ms) << "the last look decides first";
    ASSERT_EQ(log_keep_up(log, opened + 999ms), 0);
    EXPECT_EQ(contents(), HEADER);
    ASSERT_EQ(log_keep_up(log, opened + 1s), 0);
    EXPECT_EQ(contents(), HEADER + "0.020000,0.000000,0.000000,1.000000" + EOL +
                              "0.040000,0.000000,0.000000,1.000000" + EOL);
    EXPECT_EQ(log.checked, opened + 1s);
    EXPECT_EQ(log_time_left(log, opened + 1s), LOG_MAX_DELAY) << "nothing waits";
    ASSERT_EQ(log_row(log, 3, {0, 0, 1}, opened + 1500ms), 0);
    EXPECT_EQ(log_time_left(log, opened + 1700ms), 300ms) << "the look is due before the row";
    EXPECT_EQ(log_time_left(log, opened + 7s), 0ms);
}

TEST_F(CsvLogFile, HeaderOnlyWhenNoRowArrives) {
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    ASSERT_EQ(log_close(log), 0);
    EXPECT_EQ(contents(), HEADER);
}

TEST_F(CsvLogFile, CannotCreateReportsTheReason) {
    EXPECT_EQ(log_open(log, (dir / "missing" / "tolvex.csv").string().c_str()), NO_SUCH_DIRECTORY);
    EXPECT_EQ(log_close(log), 0);
    std::filesystem::create_directory(path);
    EXPECT_EQ(log_open(log, path.c_str()), IS_A_DIRECTORY);
}

// A write-out that fails part way (a full disk, an I/O error, or a short write with no reason
// given) leaves the file cut back to its last whole row and says how many rows are not in it.
TEST_F(CsvLogFile, FailedWriteOutLeavesWholeRowsAndCountsTheRest) {
    const std::string row = csv_row(0, {0, -1.0, 1.0}) + EOL; // rows 0 to 9 are this long
    struct {
        std::size_t allow;
        int error;
        int expected_error;
    } cases[] = {
        {row.size() * 3 + 7, ENOSPC, ENOSPC}, // three rows and a bit of the fourth
        {row.size() * 5, EIO, EIO},           // five whole rows, then nothing
        {4, 0, 0},                            // a short write that never says why
        {0, ENOSPC, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "allow " << c.allow << " error " << c.error);
        ASSERT_EQ(log_open(log, path.c_str()), 0);
        scripted_write script{.allow = c.allow, .error = c.error};
        script.put_in_place();
        int error;
        std::string rows = add_rows(10, start, error);
        ASSERT_EQ(error, 0);
        int failure = log_write_out(log, start);
        if (c.expected_error != 0)
            EXPECT_EQ(failure, c.expected_error);
        else // the system's own code for an I/O error
            EXPECT_TRUE(failure > 0 && !error_text(failure).empty()) << failure;
        replace_write_call(nullptr);
        EXPECT_EQ(log_close(log), 0) << "closing writes nothing more";

        // Only the rows that got there whole, byte for byte.
        std::uint64_t whole_rows = c.allow / row.size();
        EXPECT_EQ(log.rows_on_disk, whole_rows);
        EXPECT_EQ(log.pending_rows, 10 - whole_rows);
        EXPECT_EQ(contents(), HEADER + rows.substr(0, whole_rows * row.size()));
    }
}

TEST_F(CsvLogFile, WriteOutCutShortByAStopKeepsTheRowsForTheNext) {
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    int error;
    std::string rows = add_rows(10, start, error);
    scripted_write script{.allow = 50, .error = INTERRUPTED_CALL, .stop_on_failure = true};
    script.put_in_place();
    EXPECT_EQ(log_write_out(log, start), WRITE_INTERRUPTED);
    replace_write_call(nullptr);
    EXPECT_EQ(log.pending_rows, 10 - 50 / (rows.size() / 10));
    // Closing writes out the rest; nothing is lost or written twice.
    EXPECT_EQ(log_close(log), 0);
    EXPECT_EQ(contents(), HEADER + rows);
}

TEST_F(CsvLogFile, SecondStopWhileClosingIsAFailureWithWholeRows) {
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    int error;
    std::string rows = add_rows(4, start, error);
    set_stop_requested(true);
    scripted_write script{.allow = 0, .error = INTERRUPTED_CALL};
    script.put_in_place();
    EXPECT_EQ(log_close(log), WRITE_INTERRUPTED);
    EXPECT_EQ(log.pending_rows, 4u);
    replace_write_call(nullptr);
    EXPECT_EQ(contents(), HEADER);
}

// A log deleted, renamed away, replaced, emptied or written to while running is noticed at the
// next write-out, not taken for a log that holds its rows; a renamed one is told from a lost
// one. Windows lets no other program delete, rename or write the open log.
TEST_F(CsvLogFile, WhatOtherProgramsDoToTheLogIsNoticed) {
    const std::filesystem::path kept = dir / "kept.csv";
    struct {
        const char* what;
        void (*change)(const std::string& path, const std::filesystem::path& kept);
        int expected;
    } cases[] = {
        {"removed", [](auto& path, auto&) { std::filesystem::remove(path); }, LOG_REMOVED},
        {"renamed", [](auto& path, auto& kept) { std::filesystem::rename(path, kept); },
         LOG_RENAMED},
        {"linked, then removed",
         [](auto& path, auto& kept) {
             std::filesystem::create_hard_link(path, kept);
             std::filesystem::remove(path);
         },
         LOG_RENAMED},
        {"renamed, another in its place",
         [](auto& path, auto& kept) {
             std::filesystem::rename(path, kept);
             std::ofstream(path) << "another file\n";
         },
         LOG_RENAMED},
        {"removed, another in its place",
         [](auto& path, auto&) {
             std::filesystem::remove(path);
             std::ofstream(path) << "another file\n";
         },
         LOG_REPLACED},
        {"its folder removed",
         [](auto& path, auto&) {
             std::filesystem::remove_all(std::filesystem::path(path).parent_path());
         },
         LOG_REMOVED},
        {"emptied", [](auto& path, auto&) { std::filesystem::resize_file(path, 0); }, LOG_EMPTIED},
        {"cut short", [](auto& path, auto&) { std::filesystem::resize_file(path, 30); }, LOG_CUT},
        {"appended to", [](auto& path, auto&) { std::ofstream(path, std::ios::app) << "x,y\n"; },
         LOG_EXTENDED},
        {"overwritten with more",
         [](auto& path, auto&) { std::ofstream(path) << std::string(500, 'x'); }, LOG_OVERWRITTEN},
        {"overwritten, as long",
         [](auto& path, auto&) {
             std::string text = read_text(path);
             text.back() = '\0';
             std::ofstream(path, std::ios::binary) << text;
         },
         LOG_OVERWRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(log_open(log, path.c_str()), 0);
        int error;
        add_rows(3, start, error);
        ASSERT_EQ(log_write_out(log, start), 0);
        const std::string before = contents();
#ifdef _WIN32
        try {
            c.change(path, kept);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(log_write_out(log, start), 0) << "Windows let another program change the log";
#else
        ASSERT_NO_THROW(c.change(path, kept));
        const std::string changed = contents();
        add_rows(1, start, error);
        EXPECT_EQ(log_write_out(log, start), c.expected);
        EXPECT_EQ(log_close(log), 0) << "the failure was told once";
        if (c.expected == LOG_RENAMED) {
            EXPECT_EQ(read_text(kept), before + csv_row(0, {0, -1.0, 1.0}) + EOL);
        }
        if (c.expected >= LOG_OVERWRITTEN && c.expected <= LOG_EMPTIED) {
            EXPECT_EQ(contents(), changed) << "nothing written into a file not as it was left";
        }
#endif
        log_close(log);
        std::filesystem::remove(kept);
    }
}

// A second writer, or a name that is no file to write, is refused before anything is emptied.
TEST_F(CsvLogFile, RefusedLogsAreLeftAsTheyWere) {
    csv_log first;
    ASSERT_EQ(log_open(first, path.c_str()), 0);
    int error;
    std::swap(log, first);
    add_rows(2, start, error);
    ASSERT_EQ(log_write_out(log, start), 0);
    std::swap(log, first);
    const std::string written = contents();
    error = log_open(log, path.c_str());
#ifdef _WIN32
    EXPECT_EQ(file_error_text(error, path.c_str()),
              "another program has it open, perhaps another tolvex writing it; close it there and "
              "start tolvex again");
#else
    EXPECT_EQ(error, FILE_LOCKED);
    EXPECT_EQ(error_text(error), "another program (perhaps another tolvex) is writing it");
#endif
    log_close(log);
    EXPECT_EQ(contents(), written);
    log_close(first);

#ifndef _WIN32
    // A FIFO would block the open until some reader came; a device is nothing to empty.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    EXPECT_EQ(log_open(log, path.c_str()), FILE_NOT_REGULAR);
    log_close(log);
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/null", path);
    EXPECT_EQ(log_open(log, path.c_str()), FILE_NOT_REGULAR);
    EXPECT_EQ(error_text(FILE_NOT_REGULAR), "not a regular file");
#endif
}

// Why the log cannot be made, in words a Windows user can act on; elsewhere the system's own.
TEST_F(CsvLogFile, CreateFailuresSayWhatToDo) {
#ifndef _WIN32
    GTEST_SKIP() << "the system's own words";
#else
    // Held open by another program (a spreadsheet showing the last run, here a second log).
    csv_log holder;
    ASSERT_EQ(log_open(holder, path.c_str()), 0);
    int error = log_open(log, path.c_str());
    EXPECT_EQ(file_error_text(error, path.c_str()),
              "another program has it open, perhaps another tolvex writing it; close it there and "
              "start tolvex again");
    log_close(holder);
    log_close(log);

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    error = log_open(log, path.c_str());
    EXPECT_EQ(file_error_text(error, path.c_str()),
              "a folder of that name is in the way; rename or move it");
#endif
}

} // namespace
