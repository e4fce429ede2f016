// Rounding money to cents exactly as the runtime's round(value, 2) does.
//
// The runtime rounds the exact binary value of the double to the nearest
// multiple of 0.01, exact ties to the even cent, and returns the double nearest
// that decimal. Infinities and NaN come back unchanged, the sign of zero is
// kept (round(-0.001, 2) is -0.0), and an integer-valued double is returned as
// it is, so an integer balance stays the same integer.
//
// The fast path scales by 100 and rounds to an integer. While |x * 100| stays
// below 2^52 every half-integer is a double, so the rounded product lies on the
// same side of each half-integer as the exact product, unless it *is* the
// half-integer; only then does the exact error of the product (from an fma)
// decide the direction. Dividing the integer by 100 is one correctly rounded
// IEEE division, which gives the double nearest the decimal. Larger magnitudes
// go through an exact decimal conversion; from 2^52 up every double is an
// integer.
//
// Needs the default rounding mode, no -ffast-math and no contraction of
// a * b + c into an fma (the build uses -ffp-contract=off).
#pragma once

#include <charconv>
#include <cmath>
#include <system_error>

namespace tessaro {

namespace money_detail {

inline constexpr double fast_limit = 0x1p45;  // |x| below this: |x * 100| < 2^52
inline constexpr double integer_limit = 0x1p52;

// Exact for every finite double: to_chars with a precision prints the exact
// binary value rounded half-even, from_chars reads it back correctly rounded.
inline double round_cents_by_decimal(double x) noexcept {
    char text[32];  // |x| < 2^52 here: at most 16 digits, the point, 2 decimals and a sign
    const auto printed = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    double rounded = x;
    if (printed.ec == std::errc{}) std::from_chars(text, printed.ptr, rounded);
    return rounded;
}

}  // namespace money_detail

inline double round2(double x) noexcept {
    using namespace money_detail;
    const double magnitude = std::fabs(x);
    if (!(magnitude < fast_limit)) {  // NaN goes this way too
        if (!(magnitude < integer_limit)) return x;
        return round_cents_by_decimal(x);
    }
    const double scaled = x * 100.0;
    // Adding and removing 2^52 rounds to an integer, ties to even.
    const double shift = std::copysign(integer_limit, scaled);
    double cents = (scaled + shift) - shift;
    const double off = scaled - cents;
    if (off == 0.5 || off == -0.5) {
        const double error = std::fma(x, 100.0, -scaled);  // x * 100 == scaled + error exactly
        if (error > 0) {
            cents = scaled + 0.5;
        } else if (error < 0) {
            cents = scaled - 0.5;
        }
    }
    return std::copysign(cents / 100.0, x);
}

}  // namespace tessaro
