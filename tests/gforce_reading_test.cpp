/*
 * Checks how compute_reading turns one telemetry packet into surge, sway and heave in g. Each test
 * builds a packet from three angles and three accelerations with packet_of, then compares the
 * result with hand-set numbers or with a formula. On each axis the expected value is acceleration
 * / G plus that axis's share of a 1 g vertical turned by the angles. Many comparisons are exact,
 * so a change in rounding or in the order of operations can fail them.
 */
#include "gforce_reading.h"

#include "trig.h"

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
    // Value-initialised so that the fields not set here are zero rather than indeterminate.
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
    // The last row, traced: surge is 2/9.81 + sin 0.2 = 0.203874 + 0.198669; sway is -3/9.81 + cos
    // 0.2 * sin 0.1 = -0.305810 + 0.097843.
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
        // Half a unit of the sixth decimal. This is too coarse to see the sign of the half-pi
        // row's heave, which has its own test below.
        EXPECT_NEAR(r.surge, c.surge, 5e-7);
        EXPECT_NEAR(r.sway, c.sway, 5e-7);
        EXPECT_NEAR(r.heave, c.heave, 5e-7);
    }
}

TEST(ComputeReading, AccelerationIsDividedByGNotMultipliedByItsReciprocal) {
    const float acc = 1.00000381f; // a value where the two round differently
    // If both forms gave the same double here, the exact checks below could not tell them apart,
    // so the test stops.
    ASSERT_NE(acc / G, acc * (1 / G));
    EXPECT_EQ(compute_reading(packet_of(0, 0, 0, acc, 0, 0)).surge, acc / G);
    EXPECT_EQ(compute_reading(packet_of(0, 0, 0, 0, 0, acc)).heave, acc / G + 1.0);
}

TEST(ComputeReading, SingleFloatHalfPiRollLeavesHeaveTinyAndNegative) {
    gforce_reading r =
        compute_reading(packet_of(0, 0, static_cast<float>(std::numbers::pi / 2), 0, 0, 0));
    // The float nearest pi/2 lies about 4.4e-8 above it, so its cosine is about -4.4e-8.
    EXPECT_LT(r.heave, 0.0);
    EXPECT_GT(r.heave, -1e-7);
}

TEST(ComputeReading, NaNAnglesSpreadAsTheRotationsCarryThem) {
    // Yaw has no part in the finite result, yet NaN times zero is still NaN, so the yaw step
    // spoils all three axes.
    gforce_reading yaw = compute_reading(packet_of(NAN, 0.1f, 0.2f, 1, 2, 3));
    EXPECT_TRUE(std::isnan(yaw.surge) && std::isnan(yaw.sway) && std::isnan(yaw.heave));

    gforce_reading pitch = compute_reading(packet_of(0.1f, NAN, 0.2f, 1, 2, 3));
    EXPECT_TRUE(std::isnan(pitch.surge) && std::isnan(pitch.sway) && std::isnan(pitch.heave));

    gforce_reading roll = compute_reading(packet_of(0.1f, 0.3f, NAN, 1, 2, 3));
    EXPECT_TRUE(std::isnan(roll.sway) && std::isnan(roll.heave));
    // Roll mixes only sway and heave, so surge stays exact. 0.3f is widened before the sine
    // because the packet carries the float's value, not 0.3.
    EXPECT_EQ(roll.surge, 1.0 / G - std::sin(static_cast<double>(0.3f)));
}

TEST(ComputeReading, InfiniteAngleGivesNaNWhereItReaches) {
    gforce_reading yaw = compute_reading(packet_of(INFINITY, 0, 0, 0, 0, 0));
    EXPECT_TRUE(std::isnan(yaw.surge) && std::isnan(yaw.sway) && std::isnan(yaw.heave));
    // The sine and cosine of an infinity are NaN, so an infinite roll reaches the same two axes as
    // a NaN roll.
    gforce_reading roll = compute_reading(packet_of(0, 0, -INFINITY, 0, 0, 0));
    EXPECT_EQ(roll.surge, 0.0);
    EXPECT_TRUE(std::isnan(roll.sway) && std::isnan(roll.heave));
}

TEST(ComputeReading, NonFiniteAccelerationStaysOnItsOwnAxis) {
    // Acceleration is added per axis after the rotations; rotating it too would spread the NaN.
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
    // Needed beside the equality above, since -0.0 == 0.0 holds.
    EXPECT_FALSE(std::signbit(r.sway));
}

// For finite angles the three rotations of the vertical come to (-sin pitch, cos pitch sin roll,
// cos pitch cos roll) exactly: the yaw step, and its 0.0 - x, can only ever decide the sign of
// a zero, never a value.
TEST(ComputeReading, FiniteAnglesGiveTheClosedFormExactly) {
    std::mt19937 random(1216);
    // Seven radians is more than a full turn (6.283) either way, so every quadrant is drawn from.
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f), acc(-50.0f, 50.0f);
    for (int i = 0; i < 100000; ++i) {
        telemetry_packet p = packet_of(angle(random), angle(random), angle(random), acc(random),
                                       acc(random), acc(random));
        double sin_pitch, cos_pitch, sin_roll, cos_roll;
        sin_cos(p.pitch, sin_pitch, cos_pitch);
        sin_cos(p.roll, sin_roll, cos_roll);
        gforce_reading r = compute_reading(p);
        // Exact equality needs the same sine, cosine and rounding on both sides; a fused
        // multiply-add on just one could break it. ASSERT stops at the first mismatch instead of
        // reporting thousands.
        ASSERT_EQ(r.surge, p.acc_x / G + -sin_pitch) << i;
        ASSERT_EQ(r.sway, p.acc_y / G + cos_pitch * sin_roll) << i;
        ASSERT_EQ(r.heave, p.acc_z / G + cos_pitch * cos_roll) << i;
    }
}

} // namespace
