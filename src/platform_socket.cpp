// The UDP socket, the same on every system but for the few names socket_system.h gives.
#include "platform.h"
#include "socket_system.h"

int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock_out) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return BAD_ADDRESS;
    native_socket sock;
    if (int error = udp_socket(sock)) return error;
    // receive_without_waiting runs only once the bind has worked; a failure of either leaves its
    // code in error and shares the one cleanup below.
    int error = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                    ? last_socket_error()
                    : receive_without_waiting(sock);
    if (error != 0) {
        close_socket(sock);
        return error;
    }
    // Reached only on success, so a failed call leaves the caller's handle as it was.
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_queue_bytes(socket_handle sock, std::size_t& bytes) {
    int size = 0;
    option_length length = sizeof size;
    // Linux answers with double the size that was asked for, as it counts its own bookkeeping.
    if (::getsockopt(static_cast<native_socket>(sock), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<char*>(&size), &length) != 0)
        return last_socket_error();
    bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    return 0;
}

void udp_close(socket_handle sock) { close_socket(static_cast<native_socket>(sock)); }
