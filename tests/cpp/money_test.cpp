#include "core/rules/money.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using tessaro::core::round2;

bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

constexpr double inf = std::numeric_limits<double>::infinity();

// Each expected value is what the runtime's round(x, 2) returns.
struct Case {
    double x;
    double rounded;
};
const Case runtime_cases[] = {
    {0.125, 0.12},        // exact tie, to the even cent
    {0.375, 0.38},        // exact tie, to the even cent
    {-0.125, -0.12},
    {2.675, 2.67},        // just below the half cent in binary
    {-2.675, -2.67},
    {1.005, 1.0},
    {0.005, 0.01},        // just above the half cent in binary
    {-0.005, -0.01},
    {0.015, 0.01},
    {0.045, 0.04},
    {1.115, 1.11},
    {0.285, 0.28},
    {10.075, 10.07},
    {99.995, 100.0},
    {123456.785, 123456.79},
    {100.004, 100.0},
    {0.1 + 0.2, 0.3},
    {-0.001, -0.0},       // the sign of zero is kept
    {0.001, 0.0},
    {1e-300, 0.0},
    {-1e-300, -0.0},
    {5e-324, 0.0},
    {0.0, 0.0},
    {-0.0, -0.0},
    {35184372088832.125, 35184372088832.12},  // 2^45 + 1/8: the decimal path
    {35184372088832.375, 35184372088832.38},
    {35184372088831.99, 35184372088831.99},
    {4503599627370495.5, 4503599627370495.5},
    {4503599627370497.0, 4503599627370497.0},
    {1e22, 1e22},
    {1.7976931348623157e308, 1.7976931348623157e308},
    {inf, inf},
    {-inf, -inf},
};

TEST(Round2, MatchesTheRuntimeOnKnownCases) {
    for (const Case& c : runtime_cases) {
        EXPECT_TRUE(same_double(round2(c.x), c.rounded)) << "x=" << c.x << " got " << round2(c.x);
    }
    EXPECT_TRUE(std::isnan(round2(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Round2, LeavesIntegersAsTheyAre) {
    std::mt19937_64 bits(7);
    for (int exponent = 0; exponent < 1024; ++exponent) {
        const double integer = std::floor(std::ldexp(1.0 + static_cast<double>(bits() >> 12) * 0x1p-52, exponent));
        EXPECT_TRUE(same_double(round2(integer), integer)) << integer;
        EXPECT_TRUE(same_double(round2(-integer), -integer)) << -integer;
    }
}

// Doubles where rounding cents is hard: exact ties (odd multiples of 1/8),
// the doubles within a few ulp of every half cent, balances built from cents
// and stakes, and random bit patterns of every magnitude.
std::vector<double> adversarial_values() {
    std::vector<double> values;
    std::mt19937_64 bits(20260307);
    auto near = [&](double x) {
        double below = x, above = x;
        values.push_back(x);
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, -inf);
            above = std::nextafter(above, inf);
            values.push_back(below);
            values.push_back(above);
        }
    };
    for (long eighths = -20000; eighths <= 20000; eighths += 2) near(static_cast<double>(eighths + 1) / 8.0);
    for (long half_cents = -400001; half_cents <= 400001; half_cents += 2) near(half_cents / 200.0);
    std::uniform_int_distribution<long> cents(-100'000'000, 100'000'000);
    std::uniform_int_distribution<int> streak(0, 20);
    const double units[] = {0.01, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 0.3, 0.07};
    for (int i = 0; i < 300000; ++i) {
        const double unit = units[static_cast<std::size_t>(i) % std::size(units)];
        const double stake = unit * (2 * std::pow(3.0, streak(bits)));
        const double balance = static_cast<double>(cents(bits)) / 100.0;
        near(balance - stake);
        near(balance + 3 * stake / 2);
    }
    for (int i = 0; i < 1000000; ++i) {
        const double x = std::bit_cast<double>(bits());
        if (std::isfinite(x)) values.push_back(x);
        // Magnitudes where cents matter, up to the end of the fast path and beyond.
        values.push_back(std::ldexp(static_cast<double>(bits() >> 11), -53 + static_cast<int>(bits() % 100)) *
                         (bits() & 1 ? 1 : -1));
    }
    return values;
}

TEST(Round2, AgreesWithExactDecimalRoundingOnAdversarialValues) {
    const std::vector<double> values = adversarial_values();
    long naive_misses = 0;
    long mismatches = 0;
    for (double x : values) {
        const double exact = tessaro::core::money_detail::round_cents_by_decimal(x);
        if (!same_double(round2(x), exact) && ++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << "x=" << x << " round2=" << round2(x) << " exact=" << exact;
        }
        if (std::fabs(x) < 1e13 && !same_double(std::copysign(std::nearbyint(x * 100) / 100, x), exact)) {
            ++naive_misses;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << values.size();
    // The set must hold the cases that plain scaling and rounding gets wrong.
    EXPECT_GT(naive_misses, 10000);
}

}  // namespace
