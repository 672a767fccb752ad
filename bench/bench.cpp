// Runs tolvex and a baseline receiver side by side under the same load and reports CPU time per
// datagram, datagrams lost and peak memory, then how tolvex behaves when idle. Run by hand:
//
//   build/release/bench/tolvex-bench [--seconds S] [--rates R,R,...]
//
// It binds nothing itself but needs UDP 127.0.0.1:4321 free.
#include "scenario.h"
#include "telemetry_packet.h"
#include "udp_port.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// A running child and the scratch directory it works in. start fills in both, stop ends and reaps
// the child, and the caller removes the directory once it has read the files there.
struct receiver {
    pid_t pid = -1;
    std::filesystem::path dir;
};

// Returns only when the port is bound, so datagrams sent before the child had a socket are never
// counted as lost.
receiver start(const std::string& program) {
    receiver r;
    char pattern[] = "/tmp/tolvex-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    r.dir = pattern;
    r.pid = ::fork();
    if (r.pid == 0) {
        // A directory per run gives each receiver its own tolvex.csv and stdout file, which
        // rows_logged and wait_until_drained read. The child leaves by _exit, so output buffered
        // in the parent before the fork is not flushed a second time.
        if (::chdir(r.dir.c_str()) != 0) ::_exit(126);
        int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = steady::now() + 10s;
    while (!port_bound()) {
        if (steady::now() > deadline) {
            std::fprintf(stderr, "%s never bound 127.0.0.1:4321\n", program.c_str());
            ::kill(r.pid, SIGKILL);
            std::exit(1);
        }
        std::this_thread::sleep_for(1ms);
    }
    return r;
}

struct outcome {
    double cpu_seconds = 0;
    long peak_rss_kib = 0;
};

// SIGINT rather than SIGKILL lets the receiver leave its loop and close its log, which writes out
// the rows still buffered. wait4 reaps this one child and gives its usage alone, not a total over
// earlier runs.
outcome stop(receiver& r) {
    ::kill(r.pid, SIGINT);
    int status;
    rusage usage{};
    ::wait4(r.pid, &status, 0, &usage);
    auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

// Every row ends in a newline and so does the header, hence the one taken off: 3 newlines are 2
// rows. A missing or empty log counts as 0. Call it after stop, or buffered rows would look lost.
std::uintmax_t rows_logged(const receiver& r) {
    std::ifstream log(r.dir / "tolvex.csv", std::ios::binary);
    std::uintmax_t lines = 0;
    char block[1 << 16];
    // The last block is usually short, which makes read fail although bytes arrived; gcount keeps
    // that block in the count, and the next pass finds 0 and ends.
    while (log.read(block, sizeof block) || log.gcount() > 0)
        lines += std::count(block, block + log.gcount(), '\n');
    return lines > 0 ? lines - 1 : 0;
}

// Sends count datagrams of the lap at rate per second, on time, from a connected socket.
void send_load(std::uint64_t count, double rate) {
    // Built once, on the first call, and before the clock below starts, so building it delays no
    // datagram.
    static const std::vector<telemetry_packet> lap = scenario_cycle(scenario::lap);
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4321);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto start = steady::now();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each due time counts from the start, not from the previous send, so delays don't add up:
        // at 20000 per second, datagram 40000 is due at 2 s. A late sender sends without pausing
        // until it has caught up.
        auto due = start + std::chrono::duration_cast<steady::duration>(
                               std::chrono::duration<double>(i / rate));
        // Sleeps to about 100 us before the due time and spins through the rest, because a sleep
        // may overrun. With 1 ms left it sleeps 900 us; with 200 us or less it only spins.
        for (auto now = steady::now(); now < due; now = steady::now())
            if (due - now > 200us) std::this_thread::sleep_for(due - now - 100us);
        telemetry_packet packet = lap[i % lap.size()];
        // The lap repeats, but the running index as tick keeps time rising across each repeat.
        packet.tick = static_cast<std::uint32_t>(i);
        auto bytes = encode_packet(packet);
        if (::send(sock, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::perror("send");
    }
    ::close(sock);
}

// Waits until the receiver's standard output stops growing: it has handled what reached it.
void wait_until_drained(const receiver& r) {
    // No real size equals this, so the first look never ends the wait; even an empty output takes
    // two looks, 600 ms.
    std::uintmax_t last = static_cast<std::uintmax_t>(-1);
    for (;;) {
        std::this_thread::sleep_for(300ms);
        std::uintmax_t size = std::filesystem::file_size(r.dir / "stdout");
        if (size == last) return;
        last = size;
    }
}

struct result {
    std::uint64_t sent, lost;
    double cpu_us_per_datagram;
    long peak_rss_kib;
};

// The order matters: drain before stopping, so queued datagrams aren't lost to the interrupt; stop
// before counting, so the log is complete; count before removing the directory. CPU time covers
// start-up and shutdown too: 0.5 s over 200000 datagrams is 2.5 us each.
result measure(const std::string& program, double rate, double seconds) {
    receiver r = start(program);
    auto count = static_cast<std::uint64_t>(rate * seconds);
    send_load(count, rate);
    wait_until_drained(r);
    outcome o = stop(r);
    std::uintmax_t rows = rows_logged(r);
    std::filesystem::remove_all(r.dir);
    return {count, count - rows, o.cpu_seconds * 1e6 / count, o.peak_rss_kib};
}

// Sends nothing, so what it measures is the receiver's own periodic work. The /proc entries are
// read before stop, as they vanish once the child is reaped.
void idle_check(const std::string& program, int seconds) {
    receiver r = start(program);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long ticks = 0, wakeups = 0;
    {
        std::ifstream stat("/proc/" + std::to_string(r.pid) + "/stat");
        std::string field;
        // Counted from 0, fields 13 and 14 are user and system time in clock ticks. Splitting at
        // blanks finds them as long as the program's name, field 1, contains none.
        for (int i = 0; stat >> field; ++i)
            if (i == 13 || i == 14) ticks += std::stol(field);
        std::ifstream status("/proc/" + std::to_string(r.pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) wakeups = std::stol(line.substr(24));
    }
    // The interval runs from just before the signal until the child is reaped, so it includes
    // closing the log.
    auto asked = steady::now();
    outcome o = stop(r);
    double stop_ms = std::chrono::duration<double, std::milli>(steady::now() - asked).count();
    std::filesystem::remove_all(r.dir);
    std::printf("idle %d s: %.2f wake-ups/s, CPU %ld clock ticks (%.1f ms in all, start-up "
                "included), stopped %.1f ms after SIGINT, peak RSS %ld KiB\n",
                seconds, static_cast<double>(wakeups) / seconds, ticks, o.cpu_seconds * 1e3,
                stop_ms, o.peak_rss_kib);
}

} // namespace

int main(int argc, char** argv) {
    std::string tolvex = TOLVEX_BINARY, baseline = BASELINE_BINARY;
    double seconds = 10;
    std::vector<double> rates = {1000, 20000, 100000};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--seconds") {
            seconds = std::stod(value);
        } else if (option == "--rates") {
            rates.clear();
            std::stringstream list(value);
            for (std::string rate; std::getline(list, rate, ',');) rates.push_back(std::stod(rate));
        } else {
            std::fprintf(stderr, "usage: tolvex-bench [--seconds S] [--rates R,R,...]\n");
            return 2;
        }
    }
    // Checked first because start takes a bound port as the sign that its child is ready; another
    // program's socket would pass for it.
    if (port_bound()) {
        std::fprintf(stderr, "UDP 127.0.0.1:4321 is in use\n");
        return 1;
    }
    std::printf("%9s  %-8s  %9s  %7s  %16s  %12s\n", "rate/s", "receiver", "sent", "lost",
                "CPU us/datagram", "peak RSS KiB");
    // The receivers take turns at each rate, since both need the same port.
    for (double rate : rates) {
        result base = measure(baseline, rate, seconds);
        result ours = measure(tolvex, rate, seconds);
        for (auto [name, r] : {std::pair{"baseline", base}, std::pair{"tolvex", ours}})
            std::printf("%9.0f  %-8s  %9llu  %7llu  %16.3f  %12ld\n", rate, name,
                        static_cast<unsigned long long>(r.sent),
                        static_cast<unsigned long long>(r.lost), r.cpu_us_per_datagram,
                        r.peak_rss_kib);
        std::printf("%9s  tolvex/baseline: CPU %.2fx, memory %.2fx\n", "",
                    ours.cpu_us_per_datagram / base.cpu_us_per_datagram,
                    static_cast<double>(ours.peak_rss_kib) / base.peak_rss_kib);
        std::fflush(stdout);
    }
    idle_check(tolvex, 5);
    return 0;
}
