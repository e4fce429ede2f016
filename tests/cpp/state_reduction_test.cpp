#include "core/best_play/state_reduction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using tessaro::core::goal_chances_by_state_reduction;
using tessaro::core::WalkMove;

std::vector<double> fresh_chances(std::int64_t target) {
    std::vector<double> chance(static_cast<std::size_t>(target) + 1, 0.0);
    chance.back() = 1.0;
    return chance;
}

// One step down or up from every balance: the gambler's ruin, whose chance
// from n is (1 - r^n) / (1 - r^target) with r = q / p (n / target when fair).
TEST(StateReduction, OneStepWalksGiveTheGamblersRuin) {
    struct Case {
        double p;
        std::int64_t target;
    };
    for (const Case c : {Case{18.0 / 37, 10}, Case{0.5, 13}, Case{24.0 / 37, 57}, Case{1.0 / 37, 5}}) {
        std::vector<double> chance = fresh_chances(c.target);
        const auto step = [&](std::int64_t n) { return std::optional(WalkMove{n - 1, 1 - c.p, n + 1, c.p}); };
        ASSERT_TRUE(goal_chances_by_state_reduction(c.target, step, 1e9, chance));
        const double r = (1 - c.p) / c.p;
        for (std::int64_t n = 1; n < c.target; ++n) {
            const double expected = c.p == 0.5 ? static_cast<double>(n) / static_cast<double>(c.target)
                                               : (1 - std::pow(r, n)) / (1 - std::pow(r, c.target));
            EXPECT_NEAR(chance[static_cast<std::size_t>(n)], expected, 1e-14 * (1 + expected))
                << "p " << c.p << " target " << c.target << " from " << n;
        }
    }
}

// Staking everything doubles the balance or ends it; a balance that stops is
// ruin, and so is every way through it.
TEST(StateReduction, JumpsToTheEndsAndStopsAreAbsorbed) {
    const double p = 18.0 / 37;
    std::vector<double> chance = fresh_chances(8);
    const auto bold = [&](std::int64_t n) -> std::optional<WalkMove> {
        if (n == 3) return std::nullopt;
        return WalkMove{0, 1 - p, 2 * n, p};
    };
    ASSERT_TRUE(goal_chances_by_state_reduction(8, bold, 1e9, chance));
    EXPECT_DOUBLE_EQ(chance[1], p * p * p);
    EXPECT_DOUBLE_EQ(chance[2], p * p);
    EXPECT_DOUBLE_EQ(chance[4], p);
    EXPECT_EQ(chance[3], 0.0);
    EXPECT_EQ(chance[6], p);  // 12 is past the goal
}

TEST(StateReduction, RefusesAnEliminationOverItsCapAndLeavesTheChances) {
    std::vector<double> chance = fresh_chances(50);
    const std::vector<double> before = chance;
    const auto step = [](std::int64_t n) { return std::optional(WalkMove{n - 1, 0.5, n + 1, 0.5}); };
    EXPECT_FALSE(goal_chances_by_state_reduction(50, step, 10, chance));
    EXPECT_EQ(chance, before);
    EXPECT_TRUE(goal_chances_by_state_reduction(50, step, 1e4, chance));
}

}  // namespace
