#include "trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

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

} // namespace
