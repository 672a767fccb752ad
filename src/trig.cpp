#include "trig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// The bits of 2/pi after the point, 32 to a word: enough for the largest double.
constexpr std::uint32_t TWO_OVER_PI[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB};
constexpr double PI_OVER_2_HI = 0x1.921fb54442d18p+0; // pi/2 = HI + LO to 107 bits
constexpr double PI_OVER_2_LO = 0x1.1a62633145c07p-54;
constexpr int WINDOW_WORDS = 6; // 192 bits of 2/pi: the remainder keeps over 120 bits

// 32 bits of 2/pi starting at bit `first` after the point (0 is the first).
std::uint32_t two_over_pi_bits(int first) {
    auto word = [](int i) {
        return i < static_cast<int>(std::size(TWO_OVER_PI)) ? TWO_OVER_PI[i] : 0u;
    };
    int shift = first % 32;
    if (shift == 0) return word(first / 32);
    return word(first / 32) << shift | word(first / 32 + 1) >> (32 - shift);
}

// `count` (at most 53) bits of a little-endian number, the highest at bit `top`.
std::uint64_t bits_from(const std::uint32_t* number, int top, int count) {
    std::uint64_t value = 0;
    for (int bit = top; bit > top - count; --bit)
        value = value << 1 | (bit < 0 ? 0 : number[bit / 32] >> (bit % 32) & 1);
    return value;
}

// a * b exactly, as hi + lo, by Dekker's splitting (no fused multiply-add needed).
void exact_product(double a, double b, double& hi, double& lo) {
    constexpr double SPLIT = 134217729.0; // 2^27 + 1
    double a_big = SPLIT * a, a_hi = a_big - (a_big - a), a_lo = a - a_hi;
    double b_big = SPLIT * b, b_hi = b_big - (b_big - b), b_lo = b - b_hi;
    hi = a * b;
    lo = ((a_hi * b_hi - hi) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

} // namespace

void reduced_sin_cos(double x, double& sine, double& cosine) {
    double magnitude = std::abs(x);
    if (!(magnitude > 0.78539816339744828) || std::isinf(magnitude)) {
        sine = std::sin(x), cosine = std::cos(x); // small, NaN or infinite: nothing to reduce
        return;
    }
    // magnitude = m * 2^e with m a 53-bit integer; magnitude * 2/pi = quadrant + fraction.
    int exponent;
    double mantissa = std::frexp(magnitude, &exponent);
    auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    int e = exponent - 53;
    // Bits of 2/pi before `first` only add whole multiples of 4 quadrants: leave them out.
    int first = std::max(0, e - 2);
    std::uint32_t window[WINDOW_WORDS]; // little-endian
    for (int i = 0; i < WINDOW_WORDS; ++i)
        window[WINDOW_WORDS - 1 - i] = two_over_pi_bits(first + 32 * i);
    std::uint32_t product[WINDOW_WORDS + 2] = {};
    const std::uint32_t m_words[2] = {static_cast<std::uint32_t>(m),
                                      static_cast<std::uint32_t>(m >> 32)};
    for (int i = 0; i < WINDOW_WORDS; ++i) {
        std::uint64_t carry = 0;
        for (int k = 0; k < 2; ++k) {
            std::uint64_t sum = std::uint64_t{window[i]} * m_words[k] + product[i + k] + carry;
            product[i + k] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        for (int j = i + 2; carry != 0 && j < WINDOW_WORDS + 2; ++j) {
            std::uint64_t sum = std::uint64_t{product[j]} + carry;
            product[j] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
    }
    // product * 2^(e - first - 32 * WINDOW_WORDS) = magnitude * 2/pi (mod 4): the point sits
    // `point` bits up.
    int point = first + 32 * WINDOW_WORDS - e;
    auto quadrant = static_cast<unsigned>(bits_from(product, point + 1, 2));
    bool negative = (bits_from(product, point - 1, 1) != 0);
    if (negative) { // a fraction of a half or more: reduce towards the next quadrant instead
        ++quadrant;
        std::uint64_t borrow = 1; // product's fraction = 2^point - fraction: ~bits + 1
        for (int i = 0; i < WINDOW_WORDS + 2; ++i) {
            std::uint64_t sum = std::uint64_t{static_cast<std::uint32_t>(~product[i])} + borrow;
            product[i] = static_cast<std::uint32_t>(sum);
            borrow = sum >> 32;
        }
    }
    int lead = point - 1;
    while (lead >= 0 && (product[lead / 32] >> (lead % 32) & 1) == 0) --lead;
    double fraction_hi = 0, fraction_lo = 0;
    if (lead >= 0) {
        fraction_hi =
            std::ldexp(static_cast<double>(bits_from(product, lead, 53)), lead - 52 - point);
        fraction_lo =
            std::ldexp(static_cast<double>(bits_from(product, lead - 53, 53)), lead - 105 - point);
    }
    // r = fraction * pi/2, carried as r_hi + r_lo.
    double p_hi, p_lo;
    exact_product(fraction_hi, PI_OVER_2_HI, p_hi, p_lo);
    double tail = p_lo + (fraction_hi * PI_OVER_2_LO + fraction_lo * PI_OVER_2_HI);
    double r_hi = p_hi + tail, r_lo = tail - (r_hi - p_hi);
    if (negative) r_hi = -r_hi, r_lo = -r_lo;
    double s = std::sin(r_hi), c = std::cos(r_hi);
    double sin_r = s + c * r_lo, cos_r = c - s * r_lo;
    switch (quadrant % 4) {
        case 0:
            sine = sin_r, cosine = cos_r;
            break;
        case 1:
            sine = cos_r, cosine = -sin_r;
            break;
        case 2:
            sine = -sin_r, cosine = -cos_r;
            break;
        default:
            sine = -cos_r, cosine = sin_r;
            break;
    }
    if (x < 0) sine = -sine;
}

void sin_cos(double angle, double& sine, double& cosine) {
    // MinGW-w64's sin and cos use the x87 instructions, whose reduction by a 66-bit pi is
    // wrong for large angles; reduced here, the Windows exe reads what every other build reads.
    if constexpr (TOLVEX_REDUCE_TRIG_ARGUMENTS)
        reduced_sin_cos(angle, sine, cosine);
    else
        sine = std::sin(angle), cosine = std::cos(angle);
}
