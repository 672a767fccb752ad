#include "platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop(int) { stop_signal = 1; }

bool ipv4_address(const char* ip, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

} // namespace

int platform_start() {
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    // Restart interrupted writes so a signal never turns into a failed write; poll is never
    // restarted, so the wait still returns at once.
    stop.sa_flags = SA_RESTART;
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

bool stop_requested() { return stop_signal != 0; }

// Signals are only noted, and the process ends when main returns: nothing waits for this.
void report_stopped() {}

std::string socket_error_text(int code) { return std::strerror(code); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }
