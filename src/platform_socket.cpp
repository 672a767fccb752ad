// The UDP socket, the same on every system but for the few names socket_system.h gives.
#include "platform.h"
#include "socket_system.h"

namespace {

bool ipv4_address(const char* ip, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

int udp_socket(native_socket& sock) {
    sock = ::socket(AF_INET, UDP_SOCKET_TYPE, IPPROTO_UDP);
    return sock == NO_SOCKET ? last_socket_error() : 0;
}

} // namespace

int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock_out) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return BAD_ADDRESS;
    native_socket sock;
    if (int error = udp_socket(sock)) return error;
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = last_socket_error();
        close_socket(sock);
        return error;
    }
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_open(socket_handle& sock_out) {
    native_socket sock;
    if (int error = udp_socket(sock)) return error;
    sock_out = static_cast<socket_handle>(sock);
    return 0;
}

int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size) {
    sockaddr_in address;
    if (!ipv4_address(ip, port, address)) return BAD_ADDRESS;
    auto sent = ::sendto(static_cast<native_socket>(sock), reinterpret_cast<const char*>(data),
                         static_cast<send_length>(size), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent < 0 ? last_socket_error() : 0;
}

int udp_queue_bytes(socket_handle sock, std::size_t& bytes) {
    int size = 0;
    option_length length = sizeof size;
    if (::getsockopt(static_cast<native_socket>(sock), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<char*>(&size), &length) != 0)
        return last_socket_error();
    bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    return 0;
}

void udp_close(socket_handle sock) { close_socket(static_cast<native_socket>(sock)); }
