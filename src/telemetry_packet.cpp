/*
 * Converts between the raw bytes of a datagram and telemetry_packet, in both directions. Decoding
 * and encoding use the same layout: pid at byte 0, tick at 4, then nine floats from 8 to 40, so a
 * field moved in one must move in the other. Floats travel as their bit patterns through the
 * 32-bit integer helpers, which fix the byte order.
 */
#include "telemetry_packet.h"

#include <bit>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "the datagram carries IEEE 754 single-precision floats");

namespace {

// Assembled byte by byte so the result does not depend on the host's byte order.
std::uint32_t read_u32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // becomes a negative int. Bytes 01 02 00 00 give 513.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

double read_f32(const unsigned char* p) { return std::bit_cast<float>(read_u32(p)); }

void write_u32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void write_f32(unsigned char* p, double value) {
    // Narrowed first: bit_cast needs both types to be the same size.
    write_u32(p, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

} // namespace

telemetry_packet decode_packet(std::span<const unsigned char, PACKET_SIZE> bytes) {
    const unsigned char* p = bytes.data();
    return telemetry_packet{
        .pid = read_u32(p),
        .tick = read_u32(p + 4),
        .yaw = read_f32(p + 8),
        .pitch = read_f32(p + 12),
        .roll = read_f32(p + 16),
        .spin_x = read_f32(p + 20),
        .spin_y = read_f32(p + 24),
        .spin_z = read_f32(p + 28),
        .acc_x = read_f32(p + 32),
        .acc_y = read_f32(p + 36),
        .acc_z = read_f32(p + 40),
    };
}

std::array<unsigned char, PACKET_SIZE> encode_packet(telemetry_packet packet) {
    std::array<unsigned char, PACKET_SIZE> bytes;
    unsigned char* p = bytes.data();
    write_u32(p, packet.pid);
    write_u32(p + 4, packet.tick);
    // The order here is the wire order, since the loop derives each offset from the position. Nine
    // floats from byte 8 end at 44, so no byte of the array is left unset.
    const double floats[] = {packet.yaw,    packet.pitch,  packet.roll,
                             packet.spin_x, packet.spin_y, packet.spin_z,
                             packet.acc_x,  packet.acc_y,  packet.acc_z};
    unsigned char* field = p + 8;
    for (double value : floats) {
        write_f32(field, value);
        field += 4;
    }
    return bytes;
}
