// The little that differs between the systems' socket calls, for the socket code they share.
// Part of the platform layer: nothing outside it includes this.
#pragma once

#include <cstdint>

#ifdef _WIN32
// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

using native_socket = SOCKET;
using send_length = int;
using option_length = int;
inline constexpr native_socket NO_SOCKET = INVALID_SOCKET;
inline constexpr int UDP_SOCKET_TYPE = SOCK_DGRAM;
inline constexpr int BAD_ADDRESS = WSAEINVAL;
inline int last_socket_error() { return WSAGetLastError(); }
// A socket closed is no longer the one whose readiness the wait's event reports.
void forget_socket_events(SOCKET sock);
inline void close_socket(native_socket sock) {
    forget_socket_events(sock);
    closesocket(sock);
}
// A receive never waits, from the bind on: at a stop the queue is read until it is empty, even
// before the first wait (which would make the socket non-blocking too).
inline int receive_without_waiting(native_socket sock) {
    u_long on = 1;
    return ioctlsocket(sock, FIONBIO, &on) == 0 ? 0 : WSAGetLastError();
}
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using native_socket = int;
using send_length = std::size_t;
using option_length = socklen_t;
inline constexpr native_socket NO_SOCKET = -1;
// Never handed down to a program tolvex might start.
inline constexpr int UDP_SOCKET_TYPE = SOCK_DGRAM | SOCK_CLOEXEC;
inline constexpr int BAD_ADDRESS = EINVAL;
inline int last_socket_error() { return errno; }
inline void close_socket(native_socket sock) { ::close(sock); }
// Every receive says MSG_DONTWAIT: nothing to set on the socket.
inline int receive_without_waiting(native_socket) { return 0; }
#endif

inline bool ipv4_address(const char* ip, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

inline int udp_socket(native_socket& sock) {
    sock = ::socket(AF_INET, UDP_SOCKET_TYPE, IPPROTO_UDP);
    return sock == NO_SOCKET ? last_socket_error() : 0;
}
