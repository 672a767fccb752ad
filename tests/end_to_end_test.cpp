// Runs the real program: datagrams over loopback UDP, real signals, a temporary working
// directory, byte-exact standard output and tolvex.csv.
//
// The program under test is a command: the built binary, or TOLVEX_COMMAND (split at spaces),
// so the same scenarios can drive another build of it. TOLVEX_TEST_WINDOWS=1 says that build
// ends log lines with CRLF and words its errors the Windows way.

#include "csv_log.h"
#include "gforce_reading.h"
#include "scenario.h"
#include "udp_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr std::uint16_t PORT = 4321;

bool windows_build() {
    const char* value = std::getenv("TOLVEX_TEST_WINDOWS");
    return value != nullptr && std::string(value) == "1";
}

std::string line_end() { return windows_build() ? "\r\n" : "\n"; }

std::string log_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + line_end();
    return text;
}

const std::string HEADER = "Time,Surge,Sway,Heave";

std::vector<std::string> program_command() {
    const char* value = std::getenv("TOLVEX_COMMAND");
    std::istringstream words(value != nullptr && *value != '\0' ? value : TOLVEX_BINARY);
    std::vector<std::string> command;
    for (std::string word; words >> word;) command.push_back(word);
    return command;
}

// Starts the bundled source with these arguments, its standard error to `errors`; its pid.
pid_t start_source(std::vector<std::string> args, const std::filesystem::path& errors) {
    pid_t source = ::fork();
    if (source == 0) {
        int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(TOLVEX_SOURCE_BINARY)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(TOLVEX_SOURCE_BINARY, argv.data());
        ::_exit(127);
    }
    return source;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct datagram_fields {
    std::uint32_t pid = 7, tick = 0;
    float yaw = 0, pitch = 0, roll = 0, spin_x = 0.5f, spin_y = -0.5f, spin_z = 2.0f;
    float acc_x = 0, acc_y = 0, acc_z = 0;
};

std::string datagram(const datagram_fields& f) {
    std::string bytes;
    auto put = [&bytes](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    put(f.pid);
    put(f.tick);
    for (float value :
         {f.yaw, f.pitch, f.roll, f.spin_x, f.spin_y, f.spin_z, f.acc_x, f.acc_y, f.acc_z}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put(bits);
    }
    return bytes;
}

class EndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        // Wine's server lets the socket of a killed program go a moment after it ends.
        auto deadline = clock_type::now() + 10s;
        while (port_bound() && clock_type::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(port_bound()) << "something else holds UDP 127.0.0.1:4321";
        char pattern[] = "/tmp/tolvex-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
        dir = pattern;
        work = dir / "work";
        std::filesystem::create_directory(work);
        sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sender, 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (child > 0) { // a test never leaves the program running
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (sender >= 0) ::close(sender);
        if (mounted) ::umount(work.c_str());
        std::filesystem::remove_all(dir);
    }

    // Starts the program in the work directory; stdout goes to stdout_fd, to a file (-1), or
    // nowhere: closed (CLOSED); stderr to stderr_fd or a file. prefix comes before the program.
    static constexpr int CLOSED = -2;
    void start(int stdout_fd = -1, int stderr_fd = -1, std::vector<std::string> prefix = {},
               std::vector<std::string> args = {}) {
        std::vector<std::string> command = program_command();
        command.insert(command.begin(), prefix.begin(), prefix.end());
        command.insert(command.end(), args.begin(), args.end());
        child = ::fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            int in = ::open("/dev/null", O_RDONLY);
            int out = stdout_fd >= 0 ? stdout_fd
                                     : ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT, 0644);
            int err = stderr_fd >= 0 ? stderr_fd
                                     : ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT, 0644);
            if (::chdir(work.c_str()) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(err, 2);
            if (stdout_fd == CLOSED)
                ::close(1);
            else
                ::dup2(out, 1);
            std::vector<char*> argv;
            for (std::string& word : command) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }

    void start_and_wait_until_bound(int stdout_fd = -1, int stderr_fd = -1,
                                    std::vector<std::string> prefix = {}) {
        ASSERT_NO_FATAL_FAILURE(start(stdout_fd, stderr_fd, std::move(prefix)));
        auto deadline = clock_type::now() + 60s;
        while (!port_bound()) {
            ASSERT_LT(clock_type::now(), deadline) << "the program never bound its port";
            int status;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
                << "the program ended before binding: " << read_file(dir / "stderr");
            std::this_thread::sleep_for(2ms);
        }
    }

    // Waits for the program to end; its exit status, or -1 if it did not end in time.
    int wait_for_exit(std::chrono::seconds limit = 10s) {
        auto deadline = clock_type::now() + limit;
        while (clock_type::now() < deadline) {
            int status;
            pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

    int stop_with(int signal_number) {
        ::kill(child, signal_number);
        return wait_for_exit();
    }

    void send(const std::string& bytes, const char* ip = "127.0.0.1") {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(PORT);
        ::inet_pton(AF_INET, ip, &to.sin_addr);
        ASSERT_EQ(::sendto(sender, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()))
            << std::strerror(errno);
    }

    // Status lines reach stdout as each datagram is handled: each one ends in '\r'. A slow
    // build (Wine on a loaded machine) is waited for as long as lines keep coming.
    void wait_for_status_lines(std::size_t count) {
        auto deadline = clock_type::now() + 20s;
        std::size_t seen = 0, before = 0;
        while ((seen = std::ranges::count(read_file(dir / "stdout"), '\r')) < count) {
            if (seen > before) deadline = clock_type::now() + 20s;
            before = seen;
            ASSERT_LT(clock_type::now(), deadline)
                << "saw " << seen << " of " << count << " lines, none for 20 s";
            std::this_thread::sleep_for(seen > 0 ? 10ms : 2ms);
        }
    }

    std::string stdout_text() const { return read_file(dir / "stdout"); }
    std::string stderr_text() const { return read_file(dir / "stderr"); }
    std::string log_file() const { return read_file(work / "tolvex.csv"); }

    // How messages name the log: its full path on Windows (Wine shows / as Z:\).
    std::string log_name() const {
        if (!windows_build()) return "tolvex.csv";
        std::string path = "Z:" + (work / "tolvex.csv").string();
        std::ranges::replace(path, '/', '\\');
        return path;
    }

    // Mounts a small file system of its own on the work directory (root only): a disk that
    // fills for real.
    bool mount_small_disk(const char* size) {
        mounted = ::mount("tolvex-test", work.c_str(), "tmpfs", 0, size) == 0;
        return mounted;
    }

    // Takes 127.0.0.1:4321 as another program would, with the test's own socket.
    void hold_the_port() {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(PORT);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ASSERT_EQ(::bind(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }

    // Starts the program on a terminal of its own, as from a shell in a window; `terminal` is the
    // window's side.
    void start_on_terminal(int& terminal) {
        int seat = -1;
        ASSERT_NO_FATAL_FAILURE(open_terminal(terminal, seat));
        ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(seat));
        ::close(seat);
    }

    // A pseudo-terminal: `terminal` is the window's side, `seat` the program's.
    static void open_terminal(int& terminal, int& seat) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        seat = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(seat, 0) << std::strerror(errno);
    }

    std::filesystem::path dir, work; // work: the program's working directory
    bool mounted = false;
    pid_t child = -1;
    int sender = -1;
};

// Only Linux says how many datagrams it discarded; Windows cannot tell.
std::string summary(int readings, int dropped, int discarded = 0) {
    // The line feed ends the last status line; a run that showed none needs none.
    return (readings > 0 ? line_end() : "") +
           "tolvex: readings written to tolvex.csv: " + std::to_string(readings) +
           ", wrong-size datagrams dropped: " + std::to_string(dropped) +
           (windows_build() ? "" : ", datagrams lost while held up: " + std::to_string(discarded)) +
           line_end();
}

const std::string TAIL = "          \r";

TEST_F(EndToEnd, ReadingsAreShownAndLoggedByteForByte) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    const float half_pi = 1.57079637f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 100})));
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 123, .pitch = 0.5f})));
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 0, .roll = half_pi})));
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 7, .yaw = nan})));
    send(datagram({.tick = 4294967295u,
                   .yaw = 0.3f,
                   .pitch = -0.2f,
                   .roll = 0.1f,
                   .acc_x = 2.0f,
                   .acc_y = -3.0f,
                   .acc_z = 1.5f}));
    send(datagram({.tick = 1,
                   .acc_x = 9.81f,
                   .acc_y = -0.04f,
                   .acc_z = -std::numeric_limits<float>::infinity()}));
    // Each line is on stdout before the interrupt: flushed as it is written, though stdout is a
    // file.
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(6));
    ASSERT_EQ(stop_with(SIGINT), 0);

    EXPECT_EQ(stdout_text(), "Surge:  0.00g Sway:  0.00g Heave:  1.00g" + TAIL +
                                 "Surge: -0.48g Sway:  0.00g Heave:  0.88g" + TAIL +
                                 "Surge:  0.00g Sway:  1.00g Heave: -0.00g" + TAIL +
                                 "Surge:  nang Sway:  nang Heave:  nang" + TAIL +
                                 "Surge:  0.40g Sway: -0.21g Heave:  1.13g" + TAIL +
                                 "Surge:  1.00g Sway: -0.00g Heave: -infg" + TAIL);
    EXPECT_EQ(log_file(), log_text({HEADER, "2.000000,0.000000,0.000000,1.000000",
                                    "2.460000,-0.479426,0.000000,0.877583",
                                    "0.000000,0.000000,1.000000,-0.000000", "0.140000,nan,nan,nan",
                                    "85899345.900000,0.402543,-0.207967,1.128076",
                                    "0.020000,1.000000,-0.004077,-inf"}));
    EXPECT_EQ(stderr_text(), summary(6, 0));
}

// Idle, the program sleeps in its wait: no CPU, about one wake-up a second, and an interrupt
// ends it at once with the header alone in a log it emptied at start.
TEST_F(EndToEnd, IdleRunSleepsAndEndsPromptlyWithHeaderOnly) {
    const std::string old_log = "rows of an earlier run\n";
    std::ofstream(work / "tolvex.csv") << old_log;
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    auto deadline = clock_type::now() + 10s;
    while (log_file() == old_log && clock_type::now() < deadline) std::this_thread::sleep_for(2ms);
    // Emptied as soon as the port is bound; the buffered header may or may not be there yet.
    std::string header = HEADER + line_end();
    EXPECT_EQ(header.substr(0, log_file().size()), log_file());

    std::this_thread::sleep_for(2500ms);
    if (!windows_build()) { // Wine's own processes do the waiting there
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string field;
        std::vector<std::string> fields;
        while (stat >> field) fields.push_back(field);
        ASSERT_GT(fields.size(), 15u);
        long cpu_ticks = std::stol(fields[13]) + std::stol(fields[14]);
        EXPECT_LE(cpu_ticks, 5) << "utime+stime in clock ticks over 2.5 s idle";

        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        long wakeups = -1;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) wakeups = std::stol(line.substr(24));
        EXPECT_LE(wakeups, 10) << "voluntary context switches over 2.5 s idle";
    }

    auto interrupted = clock_type::now();
    EXPECT_EQ(stop_with(SIGINT), 0);
    // At the latest when the current one-second wait ends; Wine takes a while to wind down.
    EXPECT_LT(clock_type::now() - interrupted, windows_build() ? 3000ms : 1500ms);
    EXPECT_EQ(stdout_text(), "");
    EXPECT_EQ(log_file(), log_text({HEADER}));
    EXPECT_EQ(stderr_text(), summary(0, 0));
}

TEST_F(EndToEnd, PortAlreadyTakenFailsAndLeavesTheOldLogAlone) {
    ASSERT_NO_FATAL_FAILURE(hold_the_port());
    std::ofstream(work / "tolvex.csv") << "rows of an earlier run\n";

    ASSERT_NO_FATAL_FAILURE(start());
    int status = wait_for_exit();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log_file(), "rows of an earlier run\n");
    EXPECT_EQ(stdout_text(), "");
    // Windows words it in the system's language, or in English where it has no text of its own.
    const std::string hint =
        "; another program is probably listening on 127.0.0.1:4321 (a second tolvex, or a "
        "telemetry tool)" +
        line_end();
    std::string reason = windows_build() ? "" : "Address already in use" + hint;
    if (windows_build()) {
        EXPECT_EQ(stderr_text().find("Windows error"), std::string::npos) << stderr_text();
        EXPECT_TRUE(stderr_text().ends_with(hint)) << stderr_text();
    }
    EXPECT_TRUE(stderr_text().starts_with("tolvex: cannot bind UDP 127.0.0.1:4321: " + reason))
        << stderr_text();
    EXPECT_TRUE(stderr_text().ends_with(line_end())) << stderr_text();
    EXPECT_EQ(std::ranges::count(stderr_text(), '\n'), 1);
}

// tolvex takes no options: help is printed and nothing else happens, and anything else is
// refused before the port is bound or the log touched, so an option the user believes in is
// never silently ignored while the last run's log is emptied.
TEST_F(EndToEnd, ArgumentsAreRefusedBeforeAnythingIsTouched) {
    std::ofstream(work / "tolvex.csv") << "the last run\n";
    // Held by another program: a run that went as far as the bind would fail there instead.
    ASSERT_NO_FATAL_FAILURE(hold_the_port());
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, 0}, {{"-h"}, 0}, {{"/?"}, 0}, {{"--bogus"}, 2}, {{"--port", "5555"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ASSERT_NO_FATAL_FAILURE(start(-1, -1, {}, c.args));
        EXPECT_EQ(wait_for_exit(), c.status);
        const std::string usage = "Usage: tolvex" + line_end();
        if (c.status == 0) {
            EXPECT_TRUE(stdout_text().starts_with(usage)) << stdout_text();
            EXPECT_EQ(stderr_text(), "");
        } else {
            EXPECT_EQ(stdout_text(), "");
            EXPECT_TRUE(stderr_text().starts_with("tolvex: takes no arguments, but was given '" +
                                                  c.args[0] + "'" + line_end() + usage))
                << stderr_text();
        }
        EXPECT_EQ(log_file(), "the last run\n");
        std::filesystem::remove(dir / "stdout");
        std::filesystem::remove(dir / "stderr");
    }
}

TEST_F(EndToEnd, LogThatCannotBeCreatedFailsAfterTheBind) {
    std::filesystem::create_directory(work / "tolvex.csv");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(wait_for_exit(), 1);
    // The socket goes with the process; Wine may take a moment to let it go.
    auto deadline = clock_type::now() + 3s;
    while (port_bound() && clock_type::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(port_bound());
    EXPECT_EQ(stdout_text(), "");
    if (windows_build()) // in words a Windows user can act on
        EXPECT_EQ(stderr_text(),
                  "tolvex: cannot create " + log_name() +
                      ": a folder of that name is in the way; rename or move it\r\n");
    else
        EXPECT_EQ(stderr_text(), "tolvex: cannot create tolvex.csv: Is a directory\n");
}

// Started with standard output closed, the socket would take its place and the status lines
// would go to the socket: refused before the bind, with an earlier log left as it was.
TEST_F(EndToEnd, ClosedStandardOutputAtStartIsRefusedBeforeTheBind) {
    if (windows_build()) GTEST_SKIP() << "Wine puts a descriptor of its own where stdout was";
    std::ofstream(work / "tolvex.csv") << "rows of an earlier run\n";
    ASSERT_NO_FATAL_FAILURE(start(CLOSED));
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(stderr_text(),
              "tolvex: cannot write the status line: standard output is closed" + line_end());
    EXPECT_EQ(log_file(), "rows of an earlier run\n");
}

TEST_F(EndToEnd, WrongSizeDatagramsAreDroppedAndTheRunGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    std::string good = datagram({.tick = 50});
    ASSERT_NO_FATAL_FAILURE(send(""));
    ASSERT_NO_FATAL_FAILURE(send(good.substr(0, 43)));
    send(good + "x"); // would be a valid packet if cut to 44 bytes
    ASSERT_NO_FATAL_FAILURE(send(std::string(1000, '\x01')));
    ASSERT_NO_FATAL_FAILURE(send(good));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(1));
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(stdout_text(), "Surge:  0.00g Sway:  0.00g Heave:  1.00g" + TAIL);
    EXPECT_EQ(log_file(), log_text({HEADER, "1.000000,0.000000,0.000000,1.000000"}));
    EXPECT_EQ(stderr_text(), summary(1, 4));
}

TEST_F(EndToEnd, OnlyTheLoopbackAddressIsServed) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 1}), "127.0.0.2"));
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 2})));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(1));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(log_file(), log_text({HEADER, "0.040000,0.000000,0.000000,1.000000"}));
    EXPECT_EQ(stderr_text(), summary(1, 0));
}

// Bursts well inside the receive buffer: every datagram handled once, in the order sent.
TEST_F(EndToEnd, BurstsAreHandledCompletelyAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    constexpr std::uint32_t BURSTS = 20, BURST_SIZE = 100;
    std::vector<std::string> expected_log = {HEADER};
    for (std::uint32_t burst = 0; burst < BURSTS; ++burst) {
        for (std::uint32_t i = 0; i < BURST_SIZE; ++i) {
            std::uint32_t tick = burst * BURST_SIZE + i;
            ASSERT_NO_FATAL_FAILURE(
                send(datagram({.tick = tick, .acc_x = static_cast<float>(tick)})));
            char row[64];
            std::snprintf(row, sizeof row, "%.6f,%.6f,0.000000,1.000000", tick / 50.0,
                          static_cast<double>(static_cast<float>(tick)) / 9.81);
            expected_log.push_back(row);
        }
        ASSERT_NO_FATAL_FAILURE(wait_for_status_lines((burst + 1) * BURST_SIZE));
    }
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(log_file(), log_text(expected_log));
    EXPECT_EQ(stderr_text(), summary(BURSTS * BURST_SIZE, 0));
}

// Ctrl+C, a termination request and a closed terminal all leave through the way out that
// writes every buffered row to the log.
class EndToEndStopSignal : public EndToEnd, public testing::WithParamInterface<int> {};

TEST_P(EndToEndStopSignal, EveryHandledRowReachesTheLog) {
    if (windows_build() && GetParam() != SIGINT)
        GTEST_SKIP() << "Wine turns only SIGINT into a console event";
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    std::vector<std::string> expected_log = {HEADER};
    for (std::uint32_t tick = 0; tick < 300; ++tick) {
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick, .acc_z = -9.81f})));
        char row[64];
        std::snprintf(row, sizeof row, "%.6f,0.000000,0.000000,-0.000000", tick / 50.0);
        expected_log.push_back(row);
        if (tick % 50 == 49) wait_for_status_lines(tick + 1);
    }
    ASSERT_EQ(stop_with(GetParam()), 0);
    EXPECT_EQ(log_file(), log_text(expected_log));
    EXPECT_EQ(stderr_text(), summary(300, 0));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndStopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A reader that goes away (tolvex | head) must not kill the program before the log is closed,
// and the reading whose line could not be shown is still logged.
TEST_F(EndToEnd, ClosedStandardOutputEndsTheRunAsAFailureWithTheLogClosed) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ASSERT_NO_FATAL_FAILURE(start(pipe_ends[1]));
    ::close(pipe_ends[1]);
    ::close(pipe_ends[0]);
    auto deadline = clock_type::now() + 60s;
    while (!port_bound() && clock_type::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 1})));
    EXPECT_EQ(wait_for_exit(), 1);
    // No line reached standard output, so none is ended; Windows' writer thread took the line
    // before its write failed.
    EXPECT_EQ(stderr_text(), (windows_build() ? line_end() : "") +
                                 "tolvex: cannot write the status line: Broken pipe" + line_end());
    EXPECT_EQ(log_file(), log_text({HEADER, "0.020000,0.000000,0.000000,1.000000"}));
}

// The rows of a run, tick by tick, as the program logs them: rows(n) is the first n.
std::vector<std::string> level_rows(int count) {
    std::vector<std::string> rows = {HEADER};
    for (int tick = 0; tick < count; ++tick) {
        char row[64];
        std::snprintf(row, sizeof row, "%.6f,0.000000,0.000000,1.000000", tick / 50.0);
        rows.push_back(row);
    }
    return rows;
}

// What the log holds must be the header and whole rows, each exactly a row of the run, in the
// order sent: `all` less whatever the system discarded on the way. rows counts them.
testing::AssertionResult whole_rows_of(const std::string& log, const std::vector<std::string>& all,
                                       std::size_t& rows) {
    rows = 0;
    std::size_t at = 0, next = 0;
    for (; at < log.size(); ++rows) {
        std::size_t end = log.find(line_end(), at);
        if (end == std::string::npos)
            return testing::AssertionFailure()
                   << "the log ends in half a row: \"" << log.substr(at) << "\"";
        std::string line = log.substr(at, end - at);
        while (next < all.size() && all[next] != line) ++next;
        if (next == all.size())
            return testing::AssertionFailure()
                   << "line " << rows + 1 << " is no row of the run, or out of order: " << line;
        ++next;
        at = end + line_end().size();
    }
    if (rows == 0 || log.substr(0, HEADER.size()) != HEADER)
        return testing::AssertionFailure() << "no header";
    --rows; // the header is no row
    return testing::AssertionSuccess();
}

// A crash, an out-of-memory kill or End task: no handler runs, and the log still ends on a
// whole row, at most about a second behind what was shown.
TEST_F(EndToEnd, KilledRunLeavesWholeRowsAtMostASecondBehind) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    constexpr int COUNT = 130; // 2.6 s at 50 per second
    auto next = clock_type::now();
    for (int tick = 0; tick < COUNT; ++tick) {
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = static_cast<std::uint32_t>(tick)})));
        next += 20ms;
        std::this_thread::sleep_for(next - clock_type::now());
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(COUNT));
    ::kill(child, SIGKILL);
    EXPECT_EQ(wait_for_exit(), 128 + SIGKILL);
    std::size_t rows = 0;
    EXPECT_TRUE(whole_rows_of(log_file(), level_rows(COUNT), rows));
    EXPECT_GE(rows, COUNT - 60u) << "more than about a second of rows was lost";
}

// A log deleted, or its whole directory removed, while running: the rows are gone, and the
// run must say so (within about a second, datagrams or not) instead of claiming them.
TEST_F(EndToEnd, LogRemovedWhileRunningIsAFailure) {
    for (bool whole_directory : {false, true}) {
        SCOPED_TRACE(whole_directory ? "directory removed" : "log deleted");
        std::filesystem::create_directories(work);
        ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
        for (std::uint32_t tick = 0; tick < 20; ++tick)
            ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
        ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(20));
        // Once the rows are out nothing is waiting: only the one-second wait limit brings the
        // program round to look.
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(std::ranges::count(log_file(), '\n'), 21) << "rows not written out in time";
        if (whole_directory)
            std::filesystem::remove_all(work);
        else
            std::filesystem::remove(work / "tolvex.csv");
        auto removed = clock_type::now();
        EXPECT_EQ(wait_for_exit(), 1);
        EXPECT_LT(clock_type::now() - removed, windows_build() ? 3000ms : 1500ms);
        EXPECT_EQ(stderr_text(), line_end() + "tolvex: " + log_name() +
                                     " was removed while running: 20 readings are lost" +
                                     line_end());
        std::filesystem::remove(dir / "stdout");
        std::filesystem::remove(dir / "stderr");
    }
}

// A pipe whose reader never reads, already full: every status line written to it waits.
void full_pipe(int ends[2]) {
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    while (::write(ends[1], "0123456789abcdef", 16) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
}

// A stalled reader of standard output holds up the display, and with it the receiving, but
// neither the log's write-outs nor its checks: rows reach the disk within about a second, and
// a deleted log is noticed as soon.
TEST_F(EndToEnd, StalledReaderHoldsNoRowBack) {
    int ends[2];
    ASSERT_NO_FATAL_FAILURE(full_pipe(ends));
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(ends[1]));
    ::close(ends[1]);
    for (std::uint32_t tick = 0; tick < 5; ++tick)
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
    // The first reading waits for the reader; Windows' writer thread takes one line more.
    const int handled = windows_build() ? 2 : 1;
    std::this_thread::sleep_for(1500ms);
    auto rows = level_rows(handled);
    EXPECT_EQ(log_file(), log_text(rows));

    std::filesystem::remove(work / "tolvex.csv");
    auto removed = clock_type::now();
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_LT(clock_type::now() - removed, windows_build() ? 3000ms : 1500ms);
    ::close(ends[0]);
    // Windows' writer thread took a line, so a line feed ends it.
    EXPECT_EQ(stderr_text(), (windows_build() ? line_end() : "") + "tolvex: " + log_name() +
                                 " was removed while running: " + std::to_string(handled) +
                                 (handled == 1 ? " reading is lost" : " readings are lost") +
                                 line_end());
}

// Datagrams that never stop coming (here all of the wrong size) do not put the checks off.
TEST_F(EndToEnd, FloodOfDatagramsDoesNotPutTheChecksOff) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 1})));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(1));
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        while (flooding) {
            for (int i = 0; i < 20; ++i) send("x");
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(work / "tolvex.csv");
    auto removed = clock_type::now();
    int status = wait_for_exit(5s);
    flooding = false;
    flood.join();
    EXPECT_EQ(status, 1);
    EXPECT_LT(clock_type::now() - removed, windows_build() ? 3000ms : 1500ms);
    EXPECT_TRUE(
        stderr_text().ends_with(" was removed while running: 1 reading is lost" + line_end()))
        << stderr_text();
}

// tolvex 2>&1 | less, with the reader stalled: a stop ends the run all the same, the summary
// given up after about a second, at once on a second stop; the status is what the run earned.
TEST_F(EndToEnd, StopIntoAStalledReaderOfBothOutputs) {
    for (int stops : {1, 2}) {
        SCOPED_TRACE(std::to_string(stops) + " stops");
        if (windows_build() && stops == 2) GTEST_SKIP() << "Wine delivers one console event";
        std::filesystem::remove(work / "tolvex.csv");
        int ends[2];
        ASSERT_NO_FATAL_FAILURE(full_pipe(ends));
        ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(ends[1], ends[1]));
        ::close(ends[1]);
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 0})));
        std::this_thread::sleep_for(300ms);
        auto stopped = clock_type::now();
        ::kill(child, SIGINT);
        if (stops == 2) {
            std::this_thread::sleep_for(200ms);
            ::kill(child, SIGINT);
        }
        EXPECT_EQ(wait_for_exit(), 0);
        EXPECT_LT(clock_type::now() - stopped,
                  stops == 2 ? 700ms : (windows_build() ? 2500ms : 1500ms));
        ::close(ends[0]);
        EXPECT_EQ(log_file(), log_text(level_rows(1)));
    }
}

// A failure nobody asked for is all the user learns of it: its message waits for a stalled
// standard error until the reader goes on (or a stop says to give it up).
TEST_F(EndToEnd, FailureMessageWaitsForAStalledReader) {
    int ends[2];
    ASSERT_NO_FATAL_FAILURE(full_pipe(ends));
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(-1, ends[1]));
    ::close(ends[1]);
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 0})));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(1));
    std::filesystem::remove(work / "tolvex.csv");
    std::this_thread::sleep_for(2500ms);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the message was given up";
    std::string said;
    char buffer[4096];
    auto deadline = clock_type::now() + 5s;
    while (said.find("lost" + line_end()) == std::string::npos && clock_type::now() < deadline) {
        ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(wait_for_exit(), 1);
    ::close(ends[0]);
    EXPECT_TRUE(said.ends_with(line_end() + "tolvex: " + log_name() +
                               " was removed while running: 1 reading is lost" + line_end()))
        << said.substr(said.size() - std::min(said.size(), 200ul));
}

// A pipe that still takes the whole message, though it has no room for more: the run ends as
// soon as the message is in, never waiting on for room it does not need.
TEST_F(EndToEnd, MessageThatFitsANearlyFullPipeEndsTheRun) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string filler(15 * 4096 + 100, 'x'); // every page of the pipe in use, one partly
    ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    // The port taken: the message is tolvex's only output.
    ASSERT_NO_FATAL_FAILURE(hold_the_port());
    ASSERT_NO_FATAL_FAILURE(start(-1, ends[1]));
    ::close(ends[1]);
    EXPECT_EQ(wait_for_exit(), 1);
    std::string said;
    char buffer[4096];
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    EXPECT_TRUE(said.substr(filler.size()).starts_with("tolvex: cannot bind UDP 127.0.0.1:4321: "))
        << said.substr(filler.size());
}

// What other programs do to the log while it is written: a log renamed away still holds its
// rows and says where they are; one emptied or appended to is never written into with a hole
// of NUL bytes or over another program's text. Each ends the run as a failure, within about a
// second.
TEST_F(EndToEnd, LogChangedByAnotherProgramIsToldAsItIs) {
    const std::string rows = log_text(level_rows(10));
    struct {
        const char* what;
        std::function<void(const std::filesystem::path& log)> change;
        const char* message;
        std::string file, renamed;
    } cases[] = {
        {"renamed",
         [](auto& log) { std::filesystem::rename(log, log.parent_path() / "renamed.csv"); },
         " was renamed or moved while running; its 10 readings are in the file under its new "
         "name",
         "", rows},
        {"emptied", [](auto& log) { std::filesystem::resize_file(log, 0); },
         " was emptied by another program while running: 10 readings are no longer in it", "", ""},
        {"appended to", [](auto& log) { std::ofstream(log, std::ios::app) << "a note\n"; },
         " was written to by another program while running: its 10 readings are in it, then "
         "that program's text",
         rows + "a note\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(work / "renamed.csv");
        ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
        for (std::uint32_t tick = 0; tick < 10; ++tick)
            ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
        ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(10));
        std::this_thread::sleep_for(1200ms);
        ASSERT_EQ(log_file(), rows) << "rows not written out in time";
        c.change(work / "tolvex.csv");
        auto changed = clock_type::now();
        EXPECT_EQ(wait_for_exit(), 1);
        EXPECT_LT(clock_type::now() - changed, windows_build() ? 3000ms : 1500ms);
        EXPECT_EQ(stderr_text(), line_end() + "tolvex: " + log_name() + c.message + line_end());
        if (std::filesystem::exists(work / "tolvex.csv")) {
            EXPECT_EQ(log_file(), c.file);
        }
        if (!c.renamed.empty()) {
            EXPECT_EQ(read_file(work / "renamed.csv"), c.renamed);
        }
        std::filesystem::remove(dir / "stdout");
        std::filesystem::remove(dir / "stderr");
    }
}

// A second tolvex on the same folder (from a container, a network namespace of its own, so it
// binds a port of its own) is refused the log, which it leaves to the first.
TEST_F(EndToEnd, SecondWriterOfTheLogIsRefused) {
    if (windows_build()) GTEST_SKIP() << "Wine's server binds for both from one namespace";
    if (::geteuid() != 0 || std::system("unshare -n true 2>/dev/null") != 0)
        GTEST_SKIP() << "no network namespace of its own for the second (not root)";
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    for (std::uint32_t tick = 0; tick < 3; ++tick)
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(3));
    pid_t first = child;
    int second_out = ::open((dir / "second-stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int second_err = ::open((dir / "second-stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_NO_FATAL_FAILURE(start(second_out, second_err, {"unshare", "-n"}));
    ::close(second_out);
    ::close(second_err);
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(read_file(dir / "second-stderr"), "tolvex: cannot create tolvex.csv: another program "
                                                "(perhaps another tolvex) is writing it\n");
    child = first;
    for (std::uint32_t tick = 3; tick < 5; ++tick)
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(5));
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(log_file(), log_text(level_rows(5)));
    EXPECT_EQ(stderr_text(), summary(5, 0));
}

// A FIFO in the log's place would block the start until some reader came: refused at once.
TEST_F(EndToEnd, LogNameThatIsNoRegularFileIsRefused) {
    if (windows_build()) GTEST_SKIP() << "no FIFOs on Windows";
    ASSERT_EQ(::mkfifo((work / "tolvex.csv").c_str(), 0600), 0) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(wait_for_exit(3s), 1);
    EXPECT_EQ(stderr_text(), "tolvex: cannot create tolvex.csv: not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_fifo(work / "tolvex.csv"));
}

// A terminal the user paused (Ctrl+S) costs no reading: the log keeps every datagram, none is
// discarded, and when the terminal goes on it shows the newest reading, not all it missed.
// Also where tolvex cannot open the terminal again (another user's, as after su), so it writes
// through the shell's own description.
class EndToEndPausedTerminal : public EndToEnd, public testing::WithParamInterface<bool> {};

TEST_P(EndToEndPausedTerminal, CostsNoReading) {
    if (windows_build())
        GTEST_SKIP() << "under Wine a Unix terminal reaches the program as a file, not a console";
    std::vector<std::string> as_another_user;
    if (GetParam()) {
        if (::geteuid() != 0) GTEST_SKIP() << "cannot run as another user (not root)";
        as_another_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
        std::filesystem::permissions(work, std::filesystem::perms(0777));
    }
    int terminal = -1, seat = -1;
    ASSERT_NO_FATAL_FAILURE(open_terminal(terminal, seat));
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(seat, -1, as_another_user));
    // The description tolvex shares with the shell and other programs on the terminal must stay
    // as it was: made non-blocking, their writes would fail.
    bool shared_left_blocking = true;
    auto look_at_shared = [&] {
        shared_left_blocking &= (::fcntl(seat, F_GETFL) & O_NONBLOCK) == 0;
    };
    ASSERT_EQ(::write(terminal, "\x13", 1), 1); // Ctrl+S
    std::this_thread::sleep_for(100ms);

    constexpr std::uint32_t COUNT = 1000; // five times what the system's queue holds
    for (std::uint32_t tick = 0; tick < COUNT; ++tick) {
        // Level, but the newest: it pulls upward, so the line it shows is its own.
        ASSERT_NO_FATAL_FAILURE(
            send(datagram({.tick = tick, .acc_z = tick == COUNT - 1 ? 9.81f : 0.0f})));
        look_at_shared();
        if (tick % 10 == 9) std::this_thread::sleep_for(5ms);
    }
    auto deadline = clock_type::now() + 5s;
    while (std::ranges::count(log_file(), '\n') < COUNT + 1 && clock_type::now() < deadline)
        std::this_thread::sleep_for(20ms);

    std::string shown;
    auto read_terminal = [&] {
        char buffer[4096];
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(got));
    };
    read_terminal();
    EXPECT_LT(std::ranges::count(shown, '\r'), 10) << "the terminal was never paused";
    ASSERT_EQ(::write(terminal, "\x11", 1), 1); // Ctrl+Q
    auto resumed = clock_type::now();
    const std::string newest = "Surge:  0.00g Sway:  0.00g Heave:  2.00g" + TAIL;
    deadline = clock_type::now() + 5s;
    while (!shown.ends_with(newest) && clock_type::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        read_terminal();
    }
    EXPECT_TRUE(shown.ends_with(newest))
        << shown.substr(shown.size() - std::min(shown.size(), 200ul));
    // Shown as the terminal takes it again, not when the loop next comes round for the log.
    EXPECT_LT(clock_type::now() - resumed, 300ms);
    EXPECT_LT(std::ranges::count(shown, '\r'), COUNT / 2) << "missed lines were queued";

    // Paused again at the end: a stop, and the terminal going on within a second, still shows
    // the newest reading last.
    ASSERT_EQ(::write(terminal, "\x13", 1), 1);
    std::this_thread::sleep_for(100ms);
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = COUNT, .acc_x = 9.81f})));
    deadline = clock_type::now() + 5s;
    while (std::ranges::count(log_file(), '\n') < COUNT + 2 && clock_type::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ::kill(child, SIGINT);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::write(terminal, "\x11", 1), 1);
    EXPECT_EQ(wait_for_exit(), 0);
    read_terminal();
    // The line is ended, so the shell's prompt starts below it.
    EXPECT_TRUE(shown.ends_with("Surge:  1.00g Sway:  0.00g Heave:  1.00g" + TAIL + "\r\n"))
        << shown.substr(shown.size() - std::min(shown.size(), 200ul));
    look_at_shared();
    EXPECT_TRUE(shared_left_blocking);
    ::close(seat);
    ::close(terminal);
    std::vector<std::string> rows = level_rows(COUNT - 1);
    rows.push_back("19.980000,0.000000,0.000000,2.000000");
    rows.push_back("20.000000,1.000000,0.000000,1.000000");
    EXPECT_EQ(log_file(), log_text(rows));
    EXPECT_EQ(stderr_text(), summary(COUNT + 1, 0, 0).substr(line_end().size()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndToEndPausedTerminal, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OfAnotherUser" : "OwnDescription");
                         });

// Closing the terminal's window mid-run is a stop, not a failure: status 0, every reading in the
// log, the summary on standard error.
TEST_F(EndToEnd, ClosedTerminalIsAStop) {
    if (windows_build())
        GTEST_SKIP() << "under Wine a Unix terminal reaches the program as a file, not a console";
    int terminal = -1;
    ASSERT_NO_FATAL_FAILURE(start_on_terminal(terminal));
    for (std::uint32_t tick = 0; tick < 5; ++tick)
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
    auto deadline = clock_type::now() + 20s;
    std::string shown;
    while (std::ranges::count(shown, '\r') < 5 && clock_type::now() < deadline) {
        char buffer[4096];
        ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal); // the window closes: with no session on it, no hang-up signal comes
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 5})));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_file(), log_text(level_rows(6)));
    EXPECT_EQ(stderr_text(), summary(6, 0, 0).substr(line_end().size()));
}

// Stopped from outside while the terminal is paused for good: the end waits for it a second at
// most, newest line and summary together, and the summary still reaches standard error.
TEST_F(EndToEnd, StopWhileTheTerminalIsPausedEndsWithinASecond) {
    if (windows_build())
        GTEST_SKIP() << "under Wine a Unix terminal reaches the program as a file, not a console";
    int terminal = -1;
    ASSERT_NO_FATAL_FAILURE(start_on_terminal(terminal));
    ASSERT_EQ(::write(terminal, "\x13", 1), 1); // Ctrl+S
    ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = 0})));
    auto deadline = clock_type::now() + 20s;
    while (std::ranges::count(log_file(), '\n') < 2 && clock_type::now() < deadline)
        std::this_thread::sleep_for(20ms);
    auto stopped = clock_type::now();
    EXPECT_EQ(stop_with(SIGTERM), 0);
    EXPECT_LT(clock_type::now() - stopped, 1500ms);
    EXPECT_EQ(log_file(), log_text(level_rows(1)));
    EXPECT_EQ(stderr_text(), summary(1, 0, 0).substr(line_end().size()));
    ::close(terminal);
}

// A folder tolvex can no longer look into (its permissions taken away) after every row was
// written: the run ends as a failure that says the rows are in the file, not that they are lost.
TEST_F(EndToEnd, FolderThatCannotBeSearchedIsToldWithTheRowsItHolds) {
    if (windows_build()) GTEST_SKIP() << "no Unix permissions under Wine";
    if (::geteuid() != 0) GTEST_SKIP() << "cannot run as another user (not root)";
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    std::filesystem::permissions(work, std::filesystem::perms(0777));
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound(
        -1, -1, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}));
    for (std::uint32_t tick = 0; tick < 3; ++tick)
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = tick})));
    auto deadline = clock_type::now() + 20s;
    while (std::ranges::count(log_file(), '\n') < 4 && clock_type::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::filesystem::permissions(work, std::filesystem::perms::none);
    EXPECT_EQ(wait_for_exit(), 1);
    std::filesystem::permissions(work, std::filesystem::perms(0777));
    EXPECT_EQ(log_file(), log_text(level_rows(3)));
    EXPECT_EQ(stderr_text(), line_end() +
                                 "tolvex: cannot check tolvex.csv while running: Permission "
                                 "denied; its 3 readings are in it" +
                                 line_end());
}

// A disk that fills: the run ends as a failure, the log holds whole rows that are an exact
// prefix of the run, and the message counts the readings that did not get there.
TEST_F(EndToEnd, FullDiskLeavesWholeRowsAndCountsWhatIsMissing) {
    if (!mount_small_disk("size=16k")) GTEST_SKIP() << "cannot mount a small disk (not root)";
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    constexpr int COUNT = 1000; // 36 KiB of rows, at a pace every build keeps up with
    for (int tick = 0; tick < COUNT; ++tick) {
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = static_cast<std::uint32_t>(tick)})));
        if (tick % 50 == 49) std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(wait_for_exit(), 1);
    std::size_t rows = 0;
    EXPECT_TRUE(whole_rows_of(log_file(), level_rows(COUNT), rows));
    EXPECT_GT(rows, 0u);
    auto handled = static_cast<std::size_t>(std::ranges::count(stdout_text(), '\r'));
    std::string not_written = " (" + std::to_string(handled - rows) + " readings not written)";
    if (windows_build()) // in the system's words
        EXPECT_TRUE(stderr_text().starts_with("\r\ntolvex: cannot write " + log_name() + ": ") &&
                    stderr_text().ends_with(not_written + "\r\n"))
            << stderr_text();
    else
        EXPECT_EQ(stderr_text(), "\ntolvex: cannot write tolvex.csv: No space left on device" +
                                     not_written + "\n");
}

// Standard output that does not drain (a paused terminal, a stalled reader): a stop still
// ends the run within about a second, as a stop, with every counted row in the log; and the
// datagrams the system discarded meanwhile are counted, as the system counts them.
class EndToEndBlockedOutput : public EndToEnd, public testing::WithParamInterface<int> {};

TEST_P(EndToEndBlockedOutput, StopStillEndsTheRunAndDiscardsAreCounted) {
    if (windows_build() && GetParam() != SIGINT)
        GTEST_SKIP() << "Wine turns only SIGINT into a console event";
    int pipe_ends[2];
    // The Windows build, slower under Wine, may lose datagrams before the pipe fills: it starts
    // full there, so the output is held up for sure.
    if (windows_build())
        ASSERT_NO_FATAL_FAILURE(full_pipe(pipe_ends));
    else
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ASSERT_NO_FATAL_FAILURE(start(pipe_ends[1]));
    ::close(pipe_ends[1]);
    auto deadline = clock_type::now() + 60s;
    while (!port_bound() && clock_type::now() < deadline) std::this_thread::sleep_for(2ms);
    // A pipe holds about 1,300 lines; the system's queue a few hundred datagrams more.
    constexpr int COUNT = 4000;
    for (int tick = 0; tick < COUNT; ++tick) {
        ASSERT_NO_FATAL_FAILURE(send(datagram({.tick = static_cast<std::uint32_t>(tick)})));
        if (tick % 200 == 199) std::this_thread::sleep_for(5ms);
    }
    // Held up long enough for Windows, which keeps no count, to say some may be lost.
    std::this_thread::sleep_for(windows_build() ? 2500ms : 500ms);
    long discarded = -1;
    if (!windows_build()) {
        std::istringstream fields(udp_port_4321_entry());
        for (std::string field; fields >> field;) discarded = std::stol(field); // the last
        EXPECT_GT(discarded, 0) << "the queue never overflowed";
    }
    auto stopped = clock_type::now();
    EXPECT_EQ(stop_with(GetParam()), 0);
    EXPECT_LT(clock_type::now() - stopped, 2000ms);
    ::close(pipe_ends[0]);
    std::size_t rows = 0;
    EXPECT_TRUE(whole_rows_of(log_file(), level_rows(COUNT), rows));
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, static_cast<std::size_t>(COUNT)) << "the output never blocked";
    if (windows_build()) {
        // Windows keeps no count of what it discarded: the summary says it may have.
        EXPECT_EQ(stderr_text(),
                  line_end() + "tolvex: readings written to tolvex.csv: " + std::to_string(rows) +
                      ", wrong-size datagrams dropped: 0, datagrams lost while "
                      "held up: not counted by the system" +
                      line_end());
    } else {
        EXPECT_EQ(stderr_text(), summary(static_cast<int>(rows), 0, static_cast<int>(discarded)));
        // What was queued when the stop came is logged too: every datagram sent is accounted.
        EXPECT_EQ(static_cast<long>(rows) + discarded, COUNT);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndBlockedOutput, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// An independent model of the readout, written from the datagram layout and the arithmetic as
// documented, with the C library's printf for the numbers: thousands of datagrams, random bit
// patterns and extreme values among them, must come out byte for byte the same.
struct model_output {
    std::string status_line, row;
};

model_output model(const std::string& bytes) {
    std::uint32_t tick;
    float f[9];
    std::memcpy(&tick, bytes.data() + 4, 4); // x86-64 is little-endian, like the wire
    std::memcpy(f, bytes.data() + 8, sizeof f);
    double yaw = f[0], pitch = f[1], roll = f[2], acc[3] = {f[6], f[7], f[8]};
    // The vertical (0, 0, 1) turned by yaw, then pitch, then roll; the yaw step's -0 is +0.
    double x = 0, y = 0, z = 1, c, s, nx, ny, nz;
    c = std::cos(yaw), s = std::sin(yaw);
    nx = x * c + y * s, ny = (0.0 - x) * s + y * c, nz = z;
    x = nx, y = ny, z = nz;
    c = std::cos(pitch), s = std::sin(pitch);
    nx = x * c - z * s, nz = x * s + z * c;
    x = nx, z = nz;
    c = std::cos(roll), s = std::sin(roll);
    ny = y * c + z * s, nz = -y * s + z * c;
    y = ny, z = nz;
    double g[3] = {acc[0] / 9.81 + x, acc[1] / 9.81 + y, acc[2] / 9.81 + z};

    auto text = [](double v, int decimals) -> std::string {
        if (std::isnan(v)) return "nan";
        char out[400];
        std::snprintf(out, sizeof out, "%.*f", decimals, v);
        return out;
    };
    auto field = [&](double v) {
        std::string value = text(v, 2);
        if (std::isnan(v) || !std::signbit(v)) value.insert(0, 1, ' '); // the sign position
        return value;
    };
    model_output out;
    out.status_line = "Surge: " + field(g[0]) + "g Sway: " + field(g[1]) +
                      "g Heave: " + field(g[2]) + "g          \r";
    out.row =
        text(tick / 50.0, 6) + "," + text(g[0], 6) + "," + text(g[1], 6) + "," + text(g[2], 6);
    return out;
}

TEST_F(EndToEnd, RandomDatagramsMatchAnIndependentModel) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    std::mt19937_64 random(4321);
    const float special[] = {0.0f,
                             -0.0f,
                             1e-45f,
                             -1e-38f,
                             3.4028235e38f,
                             -3.4028235e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             1.5707964f,
                             9.81f,
                             -0.005f};
    std::string expected_stdout;
    std::vector<std::string> expected_log = {HEADER};
    constexpr int COUNT = 3000, BURST = 100;
    for (int i = 0; i < COUNT; ++i) {
        std::string bytes(44, '\0');
        for (int offset = 0; offset < 44; offset += 4) {
            std::uint32_t bits = static_cast<std::uint32_t>(random());
            float value = 0;
            switch (i % 3) {
                case 0:
                    break; // any bit pattern
                case 1:    // a plausible reading: angles within a turn, accelerations within 5 g
                    value = std::uniform_real_distribution<float>(-3.2f, 3.2f)(random) *
                            (offset >= 32 ? 15.0f : 1.0f);
                    std::memcpy(&bits, &value, 4);
                    break;
                default:
                    value = special[bits % std::size(special)];
                    std::memcpy(&bits, &value, 4);
            }
            std::memcpy(&bytes[offset], &bits, 4);
        }
        ASSERT_NO_FATAL_FAILURE(send(bytes));
        model_output out = model(bytes);
        expected_stdout += out.status_line;
        expected_log.push_back(out.row);
        if (i % BURST == BURST - 1) wait_for_status_lines(i + 1);
    }
    ASSERT_EQ(stop_with(SIGINT), 0);

    // Compared line by line, so a difference names the datagram it came from.
    std::istringstream lines(stdout_text());
    std::istringstream expected_lines(expected_stdout);
    std::string line, expected_line;
    for (int i = 0; std::getline(expected_lines, expected_line, '\r'); ++i) {
        ASSERT_TRUE(std::getline(lines, line, '\r')) << "status line " << i << " missing";
        ASSERT_EQ(line, expected_line) << "status line of datagram " << i;
    }
    std::string log = log_file(), expected = log_text(expected_log);
    for (std::size_t i = 0, at = 0; i < expected_log.size(); ++i) {
        std::string want = expected_log[i] + line_end();
        ASSERT_EQ(log.substr(at, want.size()), want) << "log line " << i + 1;
        at += want.size();
    }
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_EQ(stdout_text().size(), expected_stdout.size());
}

// The bundled source drives tolvex: every tick it sends arrives, in order, as the row that the
// lap's packet gives.
TEST_F(EndToEnd, BundledSourceFeedsEveryTickOfTheLap) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    pid_t source = ::fork();
    ASSERT_GE(source, 0);
    if (source == 0) {
        ::execl(TOLVEX_SOURCE_BINARY, TOLVEX_SOURCE_BINARY, "--duration", "5", "--rate", "1000",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int source_status = 0;
    ASSERT_EQ(::waitpid(source, &source_status, 0), source);
    EXPECT_TRUE(WIFEXITED(source_status) && WEXITSTATUS(source_status) == 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(250));
    ASSERT_EQ(stop_with(SIGINT), 0);

    std::vector<telemetry_packet> lap = scenario_cycle(scenario::lap);
    std::vector<std::string> expected_log = {HEADER};
    for (std::uint32_t tick = 0; tick < 250; ++tick) {
        telemetry_packet sent = decode_packet(encode_packet(lap[tick]));
        expected_log.push_back(csv_row(tick, compute_reading(sent)));
    }
    EXPECT_EQ(expected_log[1], "0.000000,0.000000,0.000000,1.000000"); // standing at the start
    EXPECT_EQ(log_file(), log_text(expected_log));
    EXPECT_EQ(stderr_text(), summary(250, 0));
}

// Runs the bundled source with these arguments to its end; its standard error.
std::string run_source(std::vector<std::string> args, const std::filesystem::path& errors) {
    pid_t source = start_source(std::move(args), errors);
    int status = 0;
    ::waitpid(source, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(errors);
    return read_file(errors);
}

// The bundled source counts exactly what the system took from it, also when Ctrl+C stops it
// between two datagrams: tolvex logged as many. With nobody on the port it says so, once.
TEST_F(EndToEnd, BundledSourceCountsWhatItSent) {
    if (windows_build()) GTEST_SKIP() << "a test of the bundled source, the same on every run";
    const std::string nobody =
        "tolvex-source: nobody is listening on 127.0.0.1:4321 (is tolvex running?)\n";
    std::string alone = run_source({"--duration", "0.2", "--rate", "1000"}, dir / "alone");
    EXPECT_TRUE(alone.starts_with(nobody)) << alone;
    EXPECT_EQ(alone.find(nobody, 1), std::string::npos) << alone;

    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    pid_t source = start_source({"--rate", "200"}, dir / "source");
    ASSERT_GE(source, 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(50));
    ::kill(source, SIGINT);
    int status = 0;
    ::waitpid(source, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string said = read_file(dir / "source");
    std::uint64_t sent = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "tolvex-source: sent %" SCNu64 " datagrams", &sent), 1)
        << said;
    // Everything sent has arrived once tolvex has shown as many lines.
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(sent));
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(std::ranges::count(log_file(), '\n'), static_cast<long>(sent) + 1);
}

// Ctrl+C in a long gap of a replayed log (a pit stop, a paused game) ends the source at once,
// not when the gap is over.
TEST_F(EndToEnd, BundledSourceStopsAtOnceInALongGap) {
    if (windows_build()) GTEST_SKIP() << "a test of the bundled source, the same on every run";
    std::ofstream(dir / "gap.csv", std::ios::binary)
        << log_text({HEADER, "0.000000,0,0,1", "600.000000,0,0,1"});
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    pid_t source = start_source({"--replay", (dir / "gap.csv").string()}, dir / "source");
    ASSERT_GE(source, 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(1));
    auto stopped = clock_type::now();
    ::kill(source, SIGINT);
    int status = 0;
    ::waitpid(source, &status, 0);
    EXPECT_LT(clock_type::now() - stopped, 1s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "source"), "tolvex-source: sent 1 datagram\n");
    ASSERT_EQ(stop_with(SIGINT), 0);
}

// A log sent again by the bundled source comes back from tolvex as it was, row for row: its
// ticks, its gap, its restart, nan, inf and a negative zero among the values.
TEST_F(EndToEnd, ReplayedLogComesBackAsItWas) {
    std::vector<std::string> rows = {HEADER};
    std::vector<telemetry_packet> lap = scenario_cycle(scenario::lap);
    for (std::uint32_t tick = 500; tick < 1500; ++tick) {
        if (tick >= 700 && tick < 710) continue; // a gap
        rows.push_back(csv_row(tick, compute_reading(decode_packet(encode_packet(lap[tick])))));
    }
    for (std::uint32_t tick = 0; tick < 200; ++tick) // the source restarted
        rows.push_back(csv_row(tick, compute_reading(decode_packet(encode_packet(lap[tick])))));
    rows.push_back("4.000000,nan,inf,-inf");
    rows.push_back("4.020000,-0.000000,0.000000,-0.000000");
    std::string original;
    for (const std::string& row : rows) original += row + "\n";
    std::ofstream(dir / "original.csv", std::ios::binary) << original;

    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    run_source(
        {"--replay", (dir / "original.csv").string(), "--rate", windows_build() ? "250" : "1000"},
        dir / "source");
    // Stopped as soon as the source is done: what is still queued is logged at the stop, so no
    // wait decides what arrived. On a busy machine the system may discard a datagram: a row
    // missing, never a row changed, and one tolvex counts where the system says.
    ASSERT_EQ(stop_with(SIGINT), 0);
    std::size_t logged = 0;
    ASSERT_TRUE(whole_rows_of(log_file(), rows, logged));
    const std::string said = stderr_text();
    EXPECT_NE(said.find("readings written to tolvex.csv: " + std::to_string(logged) + ","),
              std::string::npos)
        << said;
    if (!windows_build()) {
        const std::string lost = "datagrams lost while held up: ";
        ASSERT_NE(said.find(lost), std::string::npos) << said;
        EXPECT_EQ(logged + std::stoul(said.substr(said.find(lost) + lost.size())), rows.size() - 1);
    }
}

// What the source injects is what tolvex reports: the wrong-size datagrams dropped, and every
// other datagram a reading.
TEST_F(EndToEnd, InjectedFaultsShowInTheSummary) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_until_bound());
    std::string said =
        run_source({"--scenario", "rest", "--duration", "20", "--rate", "1000", "--faults",
                    "gaps,repeats,restart,spikes,wrong-size", "--seed", "3"},
                   dir / "source");
    unsigned long long sent = 0, gaps = 0, skipped = 0, twice = 0, restarts = 0, spikes = 0,
                       wrong = 0;
    ASSERT_EQ(std::sscanf(said.c_str(),
                          "tolvex-source: sent %llu datagrams; injected %llu gaps (%llu ticks "
                          "skipped), %llu ticks sent twice, %llu restart, %llu spikes, %llu "
                          "wrong-size datagrams",
                          &sent, &gaps, &skipped, &twice, &restarts, &spikes, &wrong),
              7)
        << said;
    EXPECT_EQ(restarts, 1u);
    EXPECT_GT(gaps * twice * spikes * wrong, 0u);
    auto readings = static_cast<std::size_t>(sent - wrong);
    ASSERT_NO_FATAL_FAILURE(wait_for_status_lines(readings));
    ASSERT_EQ(stop_with(SIGINT), 0);
    EXPECT_EQ(stderr_text(), summary(static_cast<int>(readings), static_cast<int>(wrong)));
    EXPECT_EQ(std::ranges::count(log_file(), '\n'), static_cast<long>(readings + 1));
}

} // namespace
