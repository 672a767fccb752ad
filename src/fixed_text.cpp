#include "fixed_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

char* write_fixed(char* out, double value, int decimals) {
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    // to_chars is exact, locale-free and keeps the sign of zero; FIXED_TEXT_MAX always fits.
    return std::to_chars(out, out + FIXED_TEXT_MAX, value, std::chars_format::fixed, decimals).ptr;
}
