#include "core/rules/ladder.hpp"
#include "core/rules/live_rules.hpp"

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
    struct Case { double balance, peak; std::ptrdiff_t expected; };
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

namespace walk {

using tessaro::core::DoubleMoney;
using tessaro::core::LadderWalk;

// The stake of a pass on doubles, at the walk's step.
tessaro::core::PassStake<double> size_pass(const LadderWalk& walk, double base_unit, double balance, double peak) {
    return tessaro::core::stake_of_pass(DoubleMoney{}, base_unit, balance, peak, walk);
}

// A scripted pass: the balance and peak before it, then a win or a loss.
struct Pass { double balance, peak; bool won; bool new_peak; std::size_t staked, step_after; };

TEST(LadderWalk, ClimbsOnLossesResetsAtANewPeakAndIsCappedBelowIt) {
    // Ladder 1, 1, 2, 3, 5, ... with base unit 1 from a peak of 100.
    const std::vector<Pass> passes = {
        {100, 100, false, false, 0, 1},  // at the peak: step 0 whatever the walk says
        {98, 100, false, false, 1, 2},   // shortfall 2: safest 2, the walk's 1 is lower
        {96, 100, true, false, 2, 2},    // shortfall 4: safest 4, staked 2; a win below the peak stays
        {98, 100, false, false, 2, 3},   // shortfall 2: capped at safest 2 although the walk is at 3
        {94, 100, true, true, 3, 0},     // a win that reaches the peak returns to the first step
    };
    const auto fib = extend_fib({});
    LadderWalk ladder(fib);
    for (const Pass& p : passes) {
        const auto stake = size_pass(ladder, 1.0, p.balance, p.peak);
        EXPECT_EQ(stake.step, p.staked) << p.balance;
        if (p.won) {
            ladder.after_win(p.new_peak);
        } else {
            ladder.after_loss();
        }
        EXPECT_EQ(ladder.step(), p.step_after) << p.balance;
    }
}

TEST(LadderWalk, NeverClimbsPastTheLastStep) {
    const std::vector<double> fib = {1, 2, 3};
    LadderWalk ladder(fib);
    for (int i = 0; i < 5; ++i) ladder.after_loss();
    EXPECT_EQ(ladder.step(), 2u);
    ladder.after_win(false);
    EXPECT_EQ(ladder.step(), 2u);
}

TEST(SizePass, RoundsTheStakeAndTheBetToCents) {
    struct Case { double base_unit, multiplier, stake, bet; };
    const std::vector<Case> cases = {
        {1, 1, 1.0, 2.0},
        {0.125, 1, 0.12, 0.24},      // 0.125 is an exact tie: to the even cent
        {0.1, 3, 0.3, 0.6},          // 0.1 * 3 is 0.30000000000000004
        {0.005, 1, 0.01, 0.02},      // the double nearest 0.005 lies above it
        {2.675, 1, 2.67, 5.34},      // and the one nearest 2.675 below it
    };
    for (const auto& c : cases) {
        const std::vector<double> fib = {c.multiplier};
        const auto stake = size_pass(LadderWalk(fib), c.base_unit, 100, 100);
        EXPECT_EQ(stake.per_dozen, c.stake) << c.base_unit;
        EXPECT_EQ(stake.bet_amount, c.bet) << c.base_unit;
    }
}

TEST(SizePass, ANanBalanceIsBelowThePeak) {
    const auto fib = extend_fib({});
    LadderWalk ladder(fib);
    ladder.after_loss();
    ladder.after_loss();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not at or above the peak, and nothing covers a NaN shortfall: the walk's own step.
    EXPECT_EQ(size_pass(ladder, 1.0, nan, 100).step, 2u);
}

}  // namespace walk
