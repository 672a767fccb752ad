// What a telemetry source needs of the system beyond what tolvex uses: a socket to send from and
// an even pace. Only the bundled source links it; tolvex carries none of it.
#pragma once

#include "platform.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// An IPv4 UDP socket for sending, bound to nothing.
int udp_open(socket_handle& sock);

// Sends one datagram to ip:port.
int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size);

// Sleeps this long, to within a millisecond or two: a plain sleep on Windows wakes only on the
// system's ~15.6 ms tick, which would make a steady 50 per second uneven.
void precise_sleep(std::chrono::nanoseconds duration);
