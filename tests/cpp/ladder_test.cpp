#include "core/ladder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tessaro::core::extend_fib;
using tessaro::core::safest_index_for_peak;

std::vector<double> head(const std::vector<double>& v, std::size_t n) { return {v.begin(), v.begin() + n}; }

TEST(ExtendFib, GrowsByTheFibonacciRuleToSixtySteps) {
    struct Case { std::vector<double> seq; std::vector<double> expected_head; };
    const std::vector<Case> cases = {
        {{}, {1, 1, 2, 3, 5, 8}},
        {{1, 2, 3, 5, 8, 13, 21, 34}, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}},
        {{3}, {3, 3, 6, 9, 15}},
        {{0.5}, {0.5, 1, 1.5, 2.5, 4}},
        {{-2}, {-2, 1, -1, 0, -1}},
        {{0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto fib = extend_fib(c.seq);
        ASSERT_EQ(fib.size(), 60u);
        EXPECT_EQ(head(fib, c.expected_head.size()), c.expected_head);
    }
}

TEST(ExtendFib, NanSingleStepIsFollowedByOne) {
    const auto fib = extend_fib({std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(std::isnan(fib[0]));
    EXPECT_EQ(fib[1], 1.0);
    EXPECT_TRUE(std::isnan(fib[2]));
}

TEST(ExtendFib, NeverShortens) {
    const std::vector<double> seven = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(extend_fib(seven, 5), seven);
    EXPECT_EQ(extend_fib(std::vector<double>(75, 2.0)).size(), 75u);
}

TEST(SafestIndexForPeak, LowestStepCoveringTheShortfall) {
    const auto fib = extend_fib({});  // 1, 1, 2, 3, 5, 8, ...
    struct Case { double balance, peak; long expected; };
    const std::vector<Case> cases = {
        {100, 100, 0}, {120, 100, 0},
        {97, 100, 3},                 // shortfall 3: multiplier 3
        {100 - 3.0000000005, 100, 3}, // within the tolerance
        {96, 100, 4},                 // shortfall 4: the first multiplier of at least 4 is 5
        {98, 100, 2},
        {-1e300, 100, 59},            // nothing covers it: the last step
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safest_index_for_peak(fib, 1.0, c.balance, c.peak), c.expected) << c.balance;
    }
}

TEST(SafestIndexForPeak, ScalesWithTheBaseUnit) {
    const auto fib = extend_fib({1, 2, 3, 5, 8, 13, 21, 34});
    EXPECT_EQ(safest_index_for_peak(fib, 0.5, 96.0, 100.0), 4);  // 0.5 * 8 = 4
    EXPECT_EQ(safest_index_for_peak(fib, 0.5, 95.9, 100.0), 5);
}

TEST(SafestIndexForPeak, EmptyLadderBelowThePeakGivesMinusOne) {
    EXPECT_EQ(safest_index_for_peak({}, 1.0, 90.0, 100.0), -1);
}

}  // namespace
