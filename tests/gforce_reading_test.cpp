#include "gforce_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Values as they arrive: single precision, widened.
telemetry_packet packet_of(float yaw, float pitch, float roll, float acc_x, float acc_y,
                           float acc_z) {
    telemetry_packet packet{};
    packet.yaw = yaw, packet.pitch = pitch, packet.roll = roll;
    packet.acc_x = acc_x, packet.acc_y = acc_y, packet.acc_z = acc_z;
    return packet;
}

struct reading_case {
    float yaw, pitch, roll, acc_x, acc_y, acc_z;
    double surge, sway, heave;
};

TEST(ComputeReading, SampleReadingsToSixDecimals) {
    const float half_pi = static_cast<float>(std::numbers::pi / 2);
    const reading_case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 1},
        {1.0f, 0, 0, 0, 0, 0, 0, 0, 1},
        {0, 0.5f, 0, 0, 0, 0, -0.479426, 0, 0.877583},
        {0, 0, half_pi, 0, 0, 0, 0, 1, -0.0000000437},
        {0, 0, 0, 9.81f, 0, 0, 1, 0, 1},
        {0.3f, -0.2f, 0.1f, 2.0f, -3.0f, 1.5f, 0.402543, -0.207967, 1.128076},
    };
    for (const reading_case& c : cases) {
        gforce_reading r =
            compute_reading(packet_of(c.yaw, c.pitch, c.roll, c.acc_x, c.acc_y, c.acc_z));
        SCOPED_TRACE(testing::Message()
                     << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll);
        EXPECT_NEAR(r.surge, c.surge, 5e-7);
        EXPECT_NEAR(r.sway, c.sway, 5e-7);
        EXPECT_NEAR(r.heave, c.heave, 5e-7);
    }
}

TEST(ComputeReading, AccelerationIsDividedByGNotMultipliedByItsReciprocal) {
    const float acc = 1.00000381f; // a value where the two round differently
    ASSERT_NE(acc / G, acc * (1 / G));
    EXPECT_EQ(compute_reading(packet_of(0, 0, 0, acc, 0, 0)).surge, acc / G);
    EXPECT_EQ(compute_reading(packet_of(0, 0, 0, 0, 0, acc)).heave, acc / G + 1.0);
}

TEST(ComputeReading, SingleFloatHalfPiRollLeavesHeaveTinyAndNegative) {
    gforce_reading r =
        compute_reading(packet_of(0, 0, static_cast<float>(std::numbers::pi / 2), 0, 0, 0));
    EXPECT_LT(r.heave, 0.0);
    EXPECT_GT(r.heave, -1e-7);
}

TEST(ComputeReading, NaNAnglesSpreadAsTheRotationsCarryThem) {
    gforce_reading yaw = compute_reading(packet_of(NAN, 0.1f, 0.2f, 1, 2, 3));
    EXPECT_TRUE(std::isnan(yaw.surge) && std::isnan(yaw.sway) && std::isnan(yaw.heave));

    gforce_reading pitch = compute_reading(packet_of(0.1f, NAN, 0.2f, 1, 2, 3));
    EXPECT_TRUE(std::isnan(pitch.surge) && std::isnan(pitch.sway) && std::isnan(pitch.heave));

    gforce_reading roll = compute_reading(packet_of(0.1f, 0.3f, NAN, 1, 2, 3));
    EXPECT_TRUE(std::isnan(roll.sway) && std::isnan(roll.heave));
    EXPECT_EQ(roll.surge, 1.0 / G - std::sin(static_cast<double>(0.3f)));
}

TEST(ComputeReading, InfiniteAngleGivesNaNWhereItReaches) {
    gforce_reading yaw = compute_reading(packet_of(INFINITY, 0, 0, 0, 0, 0));
    EXPECT_TRUE(std::isnan(yaw.surge) && std::isnan(yaw.sway) && std::isnan(yaw.heave));
    gforce_reading roll = compute_reading(packet_of(0, 0, -INFINITY, 0, 0, 0));
    EXPECT_EQ(roll.surge, 0.0);
    EXPECT_TRUE(std::isnan(roll.sway) && std::isnan(roll.heave));
}

TEST(ComputeReading, NonFiniteAccelerationStaysOnItsOwnAxis) {
    gforce_reading x = compute_reading(packet_of(0, 0, 0, NAN, 0, 0));
    EXPECT_TRUE(std::isnan(x.surge));
    EXPECT_EQ(x.sway, 0.0);
    EXPECT_EQ(x.heave, 1.0);

    gforce_reading y = compute_reading(packet_of(0, 0, 0, 0, -INFINITY, 0));
    EXPECT_EQ(y.sway, -INF);
    EXPECT_EQ(y.surge, 0.0);

    gforce_reading z = compute_reading(packet_of(0, 0, 0, 0, 0, INFINITY));
    EXPECT_EQ(z.heave, INF);
    EXPECT_EQ(z.sway, 0.0);
}

// With sin(yaw) > 0 > cos(yaw) a literal -0 in the yaw step would survive a roll of -0 and an
// acceleration of -0, and the console would show "-0.00" where " 0.00" belongs.
TEST(ComputeReading, NegatedStartingZeroInTheYawStepIsPositive) {
    gforce_reading r = compute_reading(packet_of(2.0f, 0, -0.0f, 0, -0.0f, 0));
    EXPECT_EQ(r.sway, 0.0);
    EXPECT_FALSE(std::signbit(r.sway));
}

// The reduction that builds on inexact C libraries use: within an ulp of this C library's sin
// and cos for random floats (every angle is one) and doubles, and of exact values where it is
// hardest.
TEST(ReducedSinCos, AgreesWithAnExactLibraryWithinAnUlp) {
    auto ulps = [](double a, double b) {
        if (a == b) return 0.0;
        return std::abs(a - b) / (std::nextafter(std::abs(b), INF) - std::abs(b));
    };
    std::mt19937_64 random(314159);
    double worst = 0;
    // Only where this C library's own reduction is exact is it a reference.
    for (int i = 0; i < (TOLVEX_REDUCE_TRIG_ARGUMENTS ? 0 : 300000); ++i) {
        std::uint64_t bits = random();
        double x = i % 2 == 0
                       ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                       : std::bit_cast<double>(bits);
        if (!std::isfinite(x)) continue;
        double s, c;
        reduced_sin_cos(x, s, c);
        worst = std::max({worst, ulps(s, std::sin(x)), ulps(c, std::cos(x))});
        ASSERT_LE(ulps(s, std::sin(x)), 1.0) << std::hexfloat << x;
        ASSERT_LE(ulps(c, std::cos(x)), 1.0) << std::hexfloat << x;
    }
    // Near multiples of pi/2, where a reduction loses the most, against values worked out
    // with exact arithmetic: the largest double nearest one is a case glibc misses by 8 ulps.
    struct {
        double x, sine, cosine;
    } exact[] = {
        {0x1.921fb6p+0, 0x1.ffffffffffff7p-1, -0x1.777a5cf72ceccp-25},
        {0x1.921fb6p+1, -0x1.777a5cf72cec6p-24, -0x1.fffffffffffdep-1},
        {0x1.6a09e6p+127, -0x1.f0fa84c39aff4p-9, -0x1.ffff0eccd9484p-1},
        {-0x1.fffffep+127, 0x1.0b33665089575p-1, 0x1.b4bf2c79bdfcep-1},
        {0x1.2d97c7f3321d2p+1, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1},
        {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61},
        {0x1p+1023, 0x1.205248cbdb760p-1, -0x1.a719f26c232bfp-1},
    };
    for (const auto& e : exact) {
        double s, c;
        reduced_sin_cos(e.x, s, c);
        EXPECT_LE(ulps(s, e.sine), 1.0) << std::hexfloat << e.x;
        EXPECT_LE(ulps(c, e.cosine), 1.0) << std::hexfloat << e.x;
    }
    RecordProperty("worst_ulps", std::to_string(worst));
}

// --- fixed-point text -----------------------------------------------------------------------

std::string fixed(double value, int decimals) {
    char text[FIXED_TEXT_MAX];
    return std::string(text, write_fixed(text, value, decimals));
}

// glibc's printf converts exactly, with ties to even, in the C locale: an independent oracle.
std::string printf_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    char text[FIXED_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

TEST(WriteFixed, EdgeCases) {
    struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},
        {0.875, 2, "0.88"},
        {0.375, 2, "0.38"},
        {-0.004, 2, "-0.00"},
        {-0.0, 2, "-0.00"},
        {-1e-7, 6, "-0.000000"},
        {0.0078125, 6, "0.007812"},
        {0.0234375, 6, "0.023438"},
        {2.46, 6, "2.460000"},
        {NaN, 2, "nan"},
        {-NaN, 6, "nan"},
        {INF, 2, "inf"},
        {-INF, 6, "-inf"},
        {85899345.9, 6, "85899345.900000"},
        {1e22, 2, "10000000000000000000000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;

    std::string largest = fixed(-DBL_MAX, 6);
    EXPECT_EQ(largest.size(), FIXED_TEXT_MAX);
    EXPECT_EQ(largest, printf_fixed(-DBL_MAX, 6));
}

TEST(WriteFixed, AgreesWithPrintfOnRandomBitPatterns) {
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        double value;
        switch (i % 3) {
            case 0:
                value = std::bit_cast<double>(bits);
                break; // any double, huge and tiny
            case 1:
                value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
                break;
            default:
                value = static_cast<double>(static_cast<std::int64_t>(bits) >> 40) / 1024.0;
        }
        for (int decimals : {2, 6})
            ASSERT_EQ(fixed(value, decimals), printf_fixed(value, decimals))
                << "bits " << std::hex << std::bit_cast<std::uint64_t>(value);
    }
}

} // namespace
