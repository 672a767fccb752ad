#include "csv_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The log is a text file: the platform's own line end.
#ifdef _WIN32
const std::string LINE_END = "\r\n";
constexpr int DIRECTORY_ERROR = EACCES;
#else
const std::string LINE_END = "\n";
constexpr int DIRECTORY_ERROR = EISDIR;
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
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(CsvLogFile, EmptiesAnEarlierLogAndHoldsEveryRowOnceClosed) {
    std::ofstream(path) << "rows of an earlier run\n";
    csv_log log;
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    // Enough rows to pass through the buffer several times.
    std::string expected = "Time,Surge,Sway,Heave" + LINE_END;
    for (std::uint32_t tick = 0; tick < 10000; ++tick) {
        gforce_reading reading{tick * 0.001, -1.0, 1.0};
        ASSERT_EQ(log_row(log, tick, reading), 0);
        expected += csv_row(tick, reading) + LINE_END;
    }
    ASSERT_EQ(log_close(log), 0);
    std::string written = contents();
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected)
        << "first difference at byte "
        << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
               written.begin();
}

TEST_F(CsvLogFile, HeaderOnlyWhenNoRowArrives) {
    csv_log log;
    ASSERT_EQ(log_open(log, path.c_str()), 0);
    ASSERT_EQ(log_close(log), 0);
    EXPECT_EQ(contents(), "Time,Surge,Sway,Heave" + LINE_END);
}

TEST_F(CsvLogFile, CannotCreateReportsTheReason) {
    csv_log log;
    EXPECT_EQ(log_open(log, (dir / "missing" / "tolvex.csv").string().c_str()), ENOENT);
    EXPECT_EQ(log_close(log), 0);
    std::filesystem::create_directory(dir / "tolvex.csv");
    EXPECT_EQ(log_open(log, path.c_str()), DIRECTORY_ERROR);
}

// A full disk must surface as a failure: from the row that meets it when the buffer fills
// mid-run, or from closing when the last rows are written out.
TEST(CsvLogFullDisk, LostRowsAreAFailureNotASuccess) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (std::uint32_t rows : {5u, 100000u}) {
        csv_log log;
        ASSERT_EQ(log_open(log, "/dev/full"), 0);
        int row_error = 0;
        for (std::uint32_t tick = 0; tick < rows && row_error == 0; ++tick)
            row_error = log_row(log, tick, {0, 0, 1});
        int close_error = log_close(log);
        if (rows > LOG_BUFFER_BYTES / 8) {
            EXPECT_EQ(row_error, ENOSPC) << rows << " rows";
        }
        EXPECT_EQ(row_error != 0 ? row_error : close_error, ENOSPC) << rows << " rows";
    }
}

} // namespace
