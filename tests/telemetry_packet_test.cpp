/*
 * Checks how 44-byte datagrams are decoded into a telemetry_packet and encoded again. The decoding
 * tests build a datagram by hand, through put_u32 or single bytes, and look at the members that
 * come out. FLOAT_FIELDS ties each float's offset to its member, so the same loops cover all nine.
 * The last test sends random datagrams through decode_packet and then encode_packet and compares
 * the bytes.
 */
#include "telemetry_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using datagram = std::array<unsigned char, PACKET_SIZE>;

// Shifts put the low byte first whatever the byte order of the host: 0xDEADBEEF is stored as EF BE
// AD DE. The offset is not checked, so it must leave room for four bytes.
void put_u32(datagram& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The nine float fields in wire order, with their offsets.
struct float_field {
    std::size_t offset;
    double telemetry_packet::*member;
    const char* name;
};
// The offsets run in steps of 4 and the last field ends at byte 44. The integers pid (0) and tick
// (4) are not in the table and need their own checks.
constexpr float_field FLOAT_FIELDS[] = {
    {8, &telemetry_packet::yaw, "yaw"},        {12, &telemetry_packet::pitch, "pitch"},
    {16, &telemetry_packet::roll, "roll"},     {20, &telemetry_packet::spin_x, "spin_x"},
    {24, &telemetry_packet::spin_y, "spin_y"}, {28, &telemetry_packet::spin_z, "spin_z"},
    {32, &telemetry_packet::acc_x, "acc_x"},   {36, &telemetry_packet::acc_y, "acc_y"},
    {40, &telemetry_packet::acc_z, "acc_z"},
};

TEST(DecodePacket, ZeroBytesGiveAllZeroFields) {
    telemetry_packet packet = decode_packet(datagram{});
    EXPECT_EQ(packet.pid, 0u);
    EXPECT_EQ(packet.tick, 0u);
    for (const float_field& field : FLOAT_FIELDS) {
        EXPECT_EQ(packet.*field.member, 0.0) << field.name;
        // -0.0 == 0.0 holds, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(packet.*field.member)) << field.name;
    }
}

TEST(DecodePacket, IntegersAndFloatsAreLittleEndian) {
    datagram bytes{};
    bytes[4] = 0x01;      // tick 1
    bytes[40 + 2] = 0x80; // acc_z 1.0f is 00 00 80 3F
    bytes[40 + 3] = 0x3F;
    put_u32(bytes, 0, 0xDEADBEEF); // pid
    telemetry_packet packet = decode_packet(bytes);
    EXPECT_EQ(packet.tick, 1u);
    EXPECT_EQ(packet.acc_z, 1.0);
    EXPECT_EQ(packet.pid, 0xDEADBEEFu);
}

TEST(DecodePacket, TickWithTopBitSetIsLargeAndPositive) {
    datagram bytes{};
    // A decoder that went through a signed 32-bit integer would turn these ticks negative.
    put_u32(bytes, 4, 0xFFFFFFFFu);
    EXPECT_EQ(decode_packet(bytes).tick, 4294967295u);
    put_u32(bytes, 4, 0x80000000u);
    EXPECT_EQ(decode_packet(bytes).tick, 2147483648u);
}

// Each field lands in its own member, widened exactly; NaN and infinities pass through.
TEST(DecodePacket, EveryFloatFieldIsWidenedExactlyInItsOwnPlace) {
    const float values[] = {
        -0.1f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const float_field& field : FLOAT_FIELDS) {
        for (float value : values) {
            datagram bytes{};
            put_u32(bytes, field.offset, std::bit_cast<std::uint32_t>(value));
            telemetry_packet packet = decode_packet(bytes);
            EXPECT_EQ(packet.*field.member, static_cast<double>(value)) << field.name;
            // Only the four bytes of this field were set, so a nonzero value elsewhere means an
            // overlapping or swapped offset.
            for (const float_field& other : FLOAT_FIELDS) {
                if (other.member == field.member) continue;
                EXPECT_EQ(packet.*other.member, 0.0) << other.name;
            }
        }
        datagram bytes{};
        put_u32(bytes, field.offset, 0xFFC00001u); // a NaN with its sign bit set and a payload
        // A NaN is unequal even to itself, so equality cannot be used here.
        EXPECT_TRUE(std::isnan(decode_packet(bytes).*field.member)) << field.name;
    }
}

// What a source encodes is what tolvex decodes, bit for bit, for any datagram.
TEST(EncodePacket, RoundTripsEveryBitPatternThroughTheDecoder) {
    std::mt19937 random(44);
    for (int i = 0; i < 10000; ++i) {
        datagram bytes;
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        // 7 and 9 share no factor, so the NaN visits all nine fields: i = 0, 7, 14 write at
        // offsets 8, 36, 28.
        if (i % 7 == 0) put_u32(bytes, 8 + 4 * (i % 9), 0x7FC00000u); // quiet NaN
        datagram again = encode_packet(decode_packet(bytes));
        // A signalling NaN comes back quiet; every other pattern comes back as it was.
        for (const float_field& field : FLOAT_FIELDS) {
            std::uint32_t sent = 0, back = 0;
            std::memcpy(&sent, &bytes[field.offset], 4);
            std::memcpy(&back, &again[field.offset], 4);
            // Signalling means an exponent of all ones, a nonzero mantissa and its top bit clear.
            // Widening to double sets that bit, so 0x7F800001 is expected back as 0x7FC00001.
            bool signalling_nan = (sent & 0x7F800000u) == 0x7F800000u &&
                                  (sent & 0x007FFFFFu) != 0 && (sent & 0x00400000u) == 0;
            if (signalling_nan) sent |= 0x00400000u;
            EXPECT_EQ(back, sent) << field.name;
        }
        // pid and tick are integers, so their eight bytes have no NaN exception.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, again.begin()));
    }
}

} // namespace
