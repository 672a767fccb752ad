#include "platform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if __has_include(<linux/sock_diag.h>) && defined(SO_MEMINFO)
#include <linux/sock_diag.h> // SK_MEMINFO_DROPS
#define TOLVEX_HAS_SOCKET_DROPS 1
#endif

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop(int) { stop_signal = 1; }

// A descriptor 0 to 2 that is closed gets the null device, so that the socket or the log,
// which would take the lowest free number, never becomes standard output.
int fill_standard_streams(bool& stdout_open) {
    stdout_open = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) stdout_open = false;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return errno;
        if (opened != fd) { // cannot happen while 0 to fd - 1 are open, but never write elsewhere
            int error = ::dup2(opened, fd) < 0 ? errno : 0;
            ::close(opened);
            if (error != 0) return error;
        }
    }
    return 0;
}

bool ipv4_address(const char* ip, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

} // namespace

int platform_start(bool& stdout_open) {
    if (int error = fill_standard_streams(stdout_open)) return error;
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a stop must end a write to a stalled pipe or paused terminal; every call
    // that can be cut short says what to do then.
    stop.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(signal_number, &stop, nullptr) != 0) return errno;

    // A closed standard output then fails the write with EPIPE, and the log is still closed.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) return errno;
    return 0;
}

int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock_out) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return EINVAL;

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    sock_out = static_cast<socket_handle>(fd);
    return 0;
}

int udp_open(socket_handle& sock_out) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sock_out = static_cast<socket_handle>(fd);
    return 0;
}

int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return EINVAL;
    ssize_t sent = ::sendto(static_cast<int>(sock), data, size, 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent < 0 ? errno : 0;
}

int wait_readable(socket_handle sock, int timeout_ms, bool& readable) {
    pollfd watched = {static_cast<int>(sock), POLLIN, 0};
    int ready = ::poll(&watched, 1, timeout_ms);
    readable = ready > 0;
    if (ready < 0 && errno != EINTR) return errno;
    return 0;
}

int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size) {
    // MSG_TRUNC reports the datagram's real length even when it is longer than the buffer.
    // MSG_DONTWAIT because a signal restarts a blocked recv, and nothing would end that wait.
    ssize_t size = ::recv(static_cast<int>(sock), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT);
    received = size >= 0;
    if (size >= 0) datagram_size = static_cast<std::size_t>(size);
    if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
    return 0;
}

int udp_discarded(socket_handle sock, bool& known, std::uint64_t& count) {
    known = false;
#ifdef TOLVEX_HAS_SOCKET_DROPS
    // Only reads the socket's counter: what the socket delivers is not changed.
    std::uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof meminfo;
    if (::getsockopt(static_cast<int>(sock), SOL_SOCKET, SO_MEMINFO, meminfo, &size) != 0)
        return errno;
    if (size < (SK_MEMINFO_DROPS + 1) * sizeof meminfo[0]) return 0;
    known = true;
    count = meminfo[SK_MEMINFO_DROPS];
#else
    (void)sock, (void)count;
#endif
    return 0;
}

bool stop_requested() { return stop_signal != 0; }

void set_stop_requested(bool requested) { stop_signal = requested ? 1 : 0; }

// Signals are only noted, and the process ends when main returns: nothing waits for this.
void report_stopped() {}

std::string system_error_text(int code) {
    if (code == WRITE_INTERRUPTED) return "interrupted by the stop";
    return std::strerror(code);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

int file_create(const char* path, os_file& file) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    file = static_cast<os_file>(fd);
    return 0;
}

int file_truncate(os_file file, std::uint64_t size) {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int file_close(os_file file) { return ::close(static_cast<int>(file)) == 0 ? 0 : errno; }

int file_identity_of(os_file file, file_identity& identity) {
    struct stat status;
    if (::fstat(static_cast<int>(file), &status) != 0) return errno;
    identity = {static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
    return 0;
}

int path_identity(const char* path, bool& exists, file_identity& identity) {
    struct stat status;
    exists = ::stat(path, &status) == 0;
    if (!exists) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    identity = {static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
    return 0;
}

const int INTERRUPTED_CALL = EINTR;
const int IO_ERROR = EIO;

int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written) {
    int fd = static_cast<int>(file);
    ssize_t done =
        at_offset ? ::pwrite(fd, data, size, static_cast<off_t>(offset)) : ::write(fd, data, size);
    written = done > 0 ? static_cast<std::size_t>(done) : 0;
    return done < 0 ? errno : 0;
}

os_file standard_output() { return STDOUT_FILENO; }

bool address_in_use(int code) { return code == EADDRINUSE; }

std::string file_display_name(const char* name) { return name; }

std::string file_error_text(int code, const char*) { return system_error_text(code); }

void write_error_line(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

// A terminal's title belongs to the shell, and the terminal outlives the program: nothing to do.
void show_activity(const std::string&) {}

void platform_finish() {}

void precise_sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }
