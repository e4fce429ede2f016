// Rounding money to cents exactly as the runtime's round(value, 2) does.
//
// The runtime rounds the exact binary value of the double to the nearest
// multiple of 0.01, exact ties to the even cent, and returns the double nearest
// that decimal. Infinities and NaN come back unchanged, the sign of zero is
// kept (round(-0.001, 2) is -0.0), and an integer-valued double is returned as
// it is, so an integer balance stays the same integer.
//
// The fast path scales by 100 and rounds to an integer. While |x * 100| stays
// below 2^51 (|x| < 2^44) every half-integer is a double, so the rounded
// product lies on the same side of each half-integer as the exact product,
// unless it *is* the half-integer; only then does the exact error of the
// product (from an fma) decide the direction. Dividing the integer by 100 is
// one correctly rounded IEEE division, which gives the double nearest the
// decimal. Larger magnitudes go through an exact decimal conversion; from 2^52
// up every double is an integer. Ties and large values are rare, so their code
// lives out of line.
//
// Needs the default rounding mode, no -ffast-math and no contraction of
// a * b + c into an fma (the build uses -ffp-contract=off).
#pragma once

#include "core/compiler.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tessaro::core {

namespace money_detail {

inline constexpr double rounding_shift = 0x1.8p52;  // s + 1.5 * 2^52 - 1.5 * 2^52 rounds s, |s| < 2^51
inline constexpr double integer_limit = 0x1p52;     // every double from here up is an integer

// Exact for every finite double: to_chars with a precision prints the exact
// binary value rounded half-even, from_chars reads it back correctly rounded.
inline double round_cents_by_decimal(double x) noexcept {
    char text[32];  // |x| < 2^52 here: at most 16 digits, the point, 2 decimals and a sign
    const auto printed = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    double rounded = x;
    if (printed.ec == std::errc{}) std::from_chars(text, printed.ptr, rounded);
    return rounded;
}

TESSARO_COLD inline double round_large(double x) noexcept {
    if (!(std::fabs(x) < integer_limit)) return x;  // integers, infinities, NaN
    return round_cents_by_decimal(x);
}

// `scaled` = x * 100 rounded is a half-integer: the exact product decides.
TESSARO_COLD inline double tie_cents(double x, double scaled, double even) noexcept {
    const double error = std::fma(x, 100.0, -scaled);  // x * 100 == scaled + error exactly
    if (error > 0) return scaled + 0.5;
    if (error < 0) return scaled - 0.5;
    return even;
}

}  // namespace money_detail

// Below this magnitude x * 100 stays under 2^51 and cents_in_range applies.
inline constexpr double cents_fast_limit = 0x1p44;

// The whole number of cents that round2(x) stands for, as a double, for
// |x| < cents_fast_limit; round2(x) is the double nearest it / 100.
inline double cents_in_range(double x) noexcept {
    using namespace money_detail;
    const double scaled = x * 100.0;
    double cents = (scaled + rounding_shift) - rounding_shift;  // the nearest integer, ties to even
    if (std::fabs(scaled - cents) == 0.5) [[unlikely]] cents = tie_cents(x, scaled, cents);
    return cents;
}

inline double round2(double x) noexcept {
    if (!(std::fabs(x) < cents_fast_limit)) [[unlikely]] return money_detail::round_large(x);  // NaN too
    return std::copysign(cents_in_range(x) / 100.0, x);
}

}  // namespace tessaro::core

namespace tessaro::core {

// The arithmetic of the strategy's money rules on plain doubles, rounded as
// the runtime rounds. Every rule of core/rules/live_rules.hpp is a template on such
// a policy: this one serves the Monte Carlo and the exact odds, the live run
// supplies one on the runtime's own numbers. A policy names its `Money` type
// and gives add, sub, mul, a float constant (`number`), a whole-number
// constant (`whole`, which the runtime keeps an int), `round_money`,
// `to_double` (float(x)), and the comparisons less, at_least, at_most,
// greater and equal, each a single operator of the runtime applied in the
// order written (at_least(a, b) is `a >= b`, never "not a < b", and never
// `b <= a`: a NaN is neither, and the runtime asks the left operand first).
// `can_fail` says whether an operation may raise.
struct DoubleMoney {
    using Money = double;
    static constexpr bool can_fail = false;

    static double add(double a, double b) noexcept { return a + b; }
    static double sub(double a, double b) noexcept { return a - b; }
    static double mul(double a, double b) noexcept { return a * b; }
    static double number(double x) noexcept { return x; }
    static double whole(int n) noexcept { return n; }
    static double round_money(double x) noexcept { return round2(x); }
    static double to_double(double x) noexcept { return x; }
    static bool less(double a, double b) noexcept { return a < b; }
    static bool at_least(double a, double b) noexcept { return a >= b; }
    static bool at_most(double a, double b) noexcept { return a <= b; }
    static bool greater(double a, double b) noexcept { return a > b; }
    static bool equal(double a, double b) noexcept { return a == b; }
};

}  // namespace tessaro::core
