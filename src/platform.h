// Every call into the operating system: the UDP socket, the wait, and the console interrupt.
// One implementation file per platform, chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A socket as the system names it: a file descriptor on POSIX, a SOCKET on Windows.
using socket_handle = std::uintptr_t;

// Calls that can fail return 0 or the system's error code; socket_error_text words it.

// Notes an interrupt (and, where the system has them, termination and hang-up) instead of
// dying, and keeps a closed standard output from killing the process.
int platform_start();

// An IPv4 UDP socket bound to ip:port, with no options set.
int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock);

// An IPv4 UDP socket for sending, bound to nothing.
int udp_open(socket_handle& sock);

// Sends one datagram to ip:port.
int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size);

// Waits at most timeout_ms for a datagram; an interrupt ends the wait early, not readable.
int wait_readable(socket_handle sock, int timeout_ms, bool& readable);

// Takes one datagram without blocking; received is false when none was waiting after all.
// datagram_size is its whole length, or more than capacity when it did not fit, so an
// over-long datagram is never mistaken for a cut one of the right size.
int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size);

// Whether an interrupt, termination request or hang-up has arrived.
bool stop_requested();

// Called once the log is closed and everything is said: where the system ends the process as
// soon as its stop handler returns (a closed Windows console), that handler waits for this.
void report_stopped();

std::string socket_error_text(int code);

std::uint32_t process_id();
