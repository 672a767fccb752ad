// One telemetry datagram: its wire size and its decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Eleven 4-byte fields back to back, little-endian, no header.
inline constexpr std::size_t PACKET_SIZE = 44;

// The rate of the sender's tick counter: a tick's time in seconds is tick / TICKS_PER_SECOND.
inline constexpr double TICKS_PER_SECOND = 50.0;

// The datagram's fields in wire order; the floats are widened exactly to double.
struct telemetry_packet {
    std::uint32_t pid;
    std::uint32_t tick;
    double yaw, pitch, roll;       // radians
    double spin_x, spin_y, spin_z; // carried, not interpreted
    double acc_x, acc_y, acc_z;    // metres per second squared, body axes
};

// Any bit pattern is a valid packet, NaN and infinities included.
telemetry_packet decode_packet(std::span<const unsigned char, PACKET_SIZE> bytes);

// The datagram a telemetry source sends: each double is rounded to the wire's single precision.
std::array<unsigned char, PACKET_SIZE> encode_packet(telemetry_packet packet);
