#include "csv_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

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

// A stand-in for the system's write that a test scripts: it lets `allow` more bytes through to
// the file, then fails with `error` (0: a write that makes no progress and gives no reason).
struct scripted_write {
    static inline std::size_t allow = 0;
    static inline int error = 0;
    static inline bool stop_on_failure = false;
    static inline int calls = 0;

    static int write(os_file, bool, std::uint64_t, const char*, std::size_t size,
                     std::size_t& written);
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

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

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

int scripted_write::write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                          std::size_t size, std::size_t& written) {
    ++calls;
    written = std::min(size, allow);
    allow -= written;
    if (written > 0) { // what it lets through really goes to the file, as a partial write would
        std::size_t done = 0;
        return system_write(file, at_offset, offset, data, written, done);
    }
    if (stop_on_failure) set_stop_requested(true);
    return error;
}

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

// A killed run loses at most LOG_MAX_DELAY of rows: the oldest waiting row decides.
TEST_F(CsvLogFile, WaitingRowsAreWrittenOutOnceTheOldestIsDue) {
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    EXPECT_EQ(log_time_left(log, start), LOG_MAX_DELAY);
    ASSERT_EQ(log_row(log, 1, {0, 0, 1}, start), 0);
    ASSERT_EQ(log_row(log, 2, {0, 0, 1}, start + 600ms), 0);
    EXPECT_EQ(log_time_left(log, start + 600ms), 400ms);
    EXPECT_EQ(contents(), HEADER);
    ASSERT_EQ(log_row(log, 3, {0, 0, 1}, start + LOG_MAX_DELAY), 0);
    EXPECT_EQ(contents(), HEADER + "0.020000,0.000000,0.000000,1.000000" + EOL +
                              "0.040000,0.000000,0.000000,1.000000" + EOL +
                              "0.060000,0.000000,0.000000,1.000000" + EOL);
    EXPECT_EQ(log_time_left(log, start + 5s), LOG_MAX_DELAY) << "nothing waits";
    ASSERT_EQ(log_row(log, 4, {0, 0, 1}, start + 5s), 0);
    EXPECT_EQ(log_time_left(log, start + 7s), 0ms);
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
        scripted_write::allow = c.allow, scripted_write::error = c.error;
        replace_write_call(scripted_write::write);
        int error;
        std::string rows = add_rows(10, start, error);
        ASSERT_EQ(error, 0);
        int failure = log_write_out(log);
        if (c.expected_error != 0)
            EXPECT_EQ(failure, c.expected_error);
        else // the system's own code for an I/O error
            EXPECT_TRUE(failure > 0 && !system_error_text(failure).empty()) << failure;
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
    scripted_write::allow = 50, scripted_write::error = INTERRUPTED_CALL;
    scripted_write::stop_on_failure = true;
    replace_write_call(scripted_write::write);
    EXPECT_EQ(log_write_out(log), WRITE_INTERRUPTED);
    scripted_write::stop_on_failure = false;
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
    scripted_write::allow = 0, scripted_write::error = INTERRUPTED_CALL;
    replace_write_call(scripted_write::write);
    EXPECT_EQ(log_close(log), WRITE_INTERRUPTED);
    EXPECT_EQ(log.pending_rows, 4u);
    replace_write_call(nullptr);
    EXPECT_EQ(contents(), HEADER);
}

// A log deleted, renamed away or replaced while running is noticed at the next write-out, not
// taken for a log that holds its rows. Windows refuses to delete or rename the open file.
TEST_F(CsvLogFile, LogThatIsNoLongerThereIsNoticed) {
    enum class change { removed, renamed, replaced, directory_removed };
    struct {
        change what;
        int expected;
    } cases[] = {{change::removed, LOG_REMOVED},
                 {change::renamed, LOG_REMOVED},
                 {change::replaced, LOG_REPLACED},
                 {change::directory_removed, LOG_REMOVED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.what));
        std::filesystem::create_directories(dir);
        ASSERT_EQ(log_open(log, path.c_str()), 0);
        int error;
        add_rows(3, start, error);
        ASSERT_EQ(log_write_out(log), 0);
        std::error_code failed;
        switch (c.what) {
            case change::removed:
                std::filesystem::remove(path, failed);
                break;
            case change::renamed:
                std::filesystem::rename(path, dir / "kept.csv", failed);
                break;
            case change::replaced:
                std::filesystem::rename(path, dir / "kept.csv", failed);
                if (!failed) std::ofstream(path) << "another file\n";
                break;
            case change::directory_removed:
                std::filesystem::remove_all(dir, failed);
                break;
        }
#ifdef _WIN32
        EXPECT_TRUE(failed) << "Windows let the open log go";
        EXPECT_EQ(log_write_out(log), 0);
#else
        ASSERT_FALSE(failed) << failed.message();
        add_rows(1, start, error);
        EXPECT_EQ(log_write_out(log), c.expected);
#endif
        log_close(log);
    }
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
              "it is open in another program; close it there and start tolvex again");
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
