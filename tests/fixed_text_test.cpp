/*
 * Checks write_fixed against hand-picked strings and against printf. Both tests go through
 * fixed(), which turns the buffer and returned length into a string; printf_fixed() supplies the
 * expected text for the largest magnitude and for random values.
 */
#include "fixed_text.h"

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

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The returned length alone bounds the string, so no terminator is needed in the buffer.
std::string fixed(double value, int decimals) {
    char text[FIXED_TEXT_MAX];
    return std::string(text, write_fixed(text, value, decimals));
}

// glibc's printf converts exactly, with ties to even, in the C locale: an independent oracle.
std::string printf_fixed(double value, int decimals) {
    // printf may write a NaN with its sign bit set as "-nan", while the tests expect "nan" for
    // either sign.
    if (std::isnan(value)) return "nan";
    // The extra byte holds snprintf's terminator; without it the longest result would lose its
    // last digit.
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

    // The longest text: a sign, 309 integer digits, the point and 6 decimals make 317 characters,
    // which must equal FIXED_TEXT_MAX exactly.
    std::string largest = fixed(-DBL_MAX, 6);
    EXPECT_EQ(largest.size(), FIXED_TEXT_MAX);
    EXPECT_EQ(largest, printf_fixed(-DBL_MAX, 6));
}

TEST(WriteFixed, AgreesWithPrintfOnRandomBitPatterns) {
    // The constant seed repeats the same values on each run, so a failure can be reproduced.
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
                // The shift keeps 24 signed bits, giving multiples of 1/1024 from -8192 up to just
                // below 8192. These often hit exact ties: 128/1024 is 0.125, a tie at 2 decimals,
                // and 8/1024 is 0.0078125, a tie at 6.
                value = static_cast<double>(static_cast<std::int64_t>(bits) >> 40) / 1024.0;
        }
        for (int decimals : {2, 6})
            ASSERT_EQ(fixed(value, decimals), printf_fixed(value, decimals))
                << "bits " << std::hex << std::bit_cast<std::uint64_t>(value);
    }
}

} // namespace
