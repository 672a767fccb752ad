// What a telemetry source needs of the system beyond what tolvex uses: a socket to send from and
// an even pace. Only the bundled source links it; tolvex carries none of it.
#pragma once

#include "platform.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// An IPv4 UDP socket that sends to ip:port alone. Connected, so the system can say when nobody
// listens there (on the loopback at least).
int udp_open(socket_handle& sock, const char* ip, std::uint16_t port);

// Sends one datagram.
int udp_send(socket_handle sock, const unsigned char* data, std::size_t size);

// Whether a send failed only because nobody listened when the one before arrived; the datagram
// was not sent.
bool nobody_listening(int code);

// Sleeps this long, to within a millisecond or two: a plain sleep on Windows wakes only on the
// system's ~15.6 ms tick, which would make a steady 50 per second uneven.
void precise_sleep(std::chrono::nanoseconds duration);
