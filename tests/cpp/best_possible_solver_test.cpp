/*
 * Checks the best-play solver against a slow, independent reckoning, then against its own answers.
 * Plain value iteration over a separate bet table gives the expected chance at each balance, and
 * each reported bet is put back into the one-step equation to show that it attains the chance
 * reported with it. The other tests hold the solver to chances derived by hand for even-chance
 * play, to money exact in cents, and to its refusals. Positions are whole chips above the lowest
 * balance: 0 is the floor and the target is the goal line.
 */
#include "core/best_play/solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tessaro::core;

// The bets as the table pays them, written out apart from the solver's table:
// winning pockets, net win per chip, chips lost per chip, maximum's position.
struct PlainBet {
    int pockets, pays, outlay;
    std::size_t limit;
};
// The rows must follow the numeric order of the solver's bet kinds, since a reported kind indexes
// this table. In each row pockets * (pays + outlay) = 36 * outlay. The last row is two dozens at
// once: a stake of s lays 2s chips, and a win brings 2s on one dozen and loses s on the other, a
// net of s. It shares position 5, the dozen's maximum, which applies to each dozen's stake.
const PlainBet plain_bets[] = {{1, 35, 1, 0}, {2, 17, 1, 1}, {3, 11, 1, 2}, {4, 8, 1, 3},
                               {6, 5, 1, 4}, {12, 2, 1, 5}, {18, 1, 1, 6}, {24, 1, 2, 5}};

// The best chance at every balance by plain value iteration from zero: every
// stake of every bet, in place, until a sweep changes nothing.
std::vector<double> plain_value_iteration(std::int64_t target, const std::array<std::int64_t, 7>& most_chips,
                                          int pockets) {
    std::vector<double> chance(static_cast<std::size_t>(std::max<std::int64_t>(target, 0)) + 1, 0.0);
    chance.back() = 1;
    // A win may pass the goal line and then counts as reaching it. No lower clamp is needed,
    // because the stake loop admits only losses that n can cover.
    const auto at = [&](std::int64_t n) { return chance[static_cast<std::size_t>(std::min(n, target))]; };
    for (int sweep = 0; sweep < 1000000; ++sweep) {
        double change = 0;
        for (std::int64_t n = 1; n < target; ++n) {
            // Stays 0 when no stake is both allowed and affordable, so such a balance has no
            // chance.
            double best = 0;
            for (const PlainBet& bet : plain_bets) {
                const double p = static_cast<double>(bet.pockets) / pockets;
                for (std::int64_t stake = 1; stake <= most_chips[bet.limit] && bet.outlay * stake <= n; ++stake) {
                    best = std::max(best, p * at(n + bet.pays * stake) + (1 - p) * at(n - bet.outlay * stake));
                }
            }
            // From a start of zero the values only rise, so the difference needs no absolute
            // value.
            change = std::max(change, best - chance[static_cast<std::size_t>(n)]);
            chance[static_cast<std::size_t>(n)] = best;
        }
        // Doubles from 1/16 up lie more than 1e-17 apart, so among them a single changed bit is
        // enough to force another sweep.
        if (change <= 1e-17) break;
    }
    return chance;
}

std::array<double, 7> everywhere(double maximum) { return {maximum, maximum, maximum, maximum, maximum, maximum, maximum}; }

struct Case {
    const char* what;
    BestPlaySettings settings;
    std::int64_t start, target;  // in chips above the lowest balance
};

const Case cases[] = {
    {"the form's defaults", {100, 20, 100, 1, everywhere(500), Wheel::single_zero}, 100, 120},
    {"whole chips", {10, 5, 10, 1, everywhere(500), Wheel::single_zero}, 10, 15},
    {"double zero", {10, 5, 10, 1, everywhere(500), Wheel::double_zero}, 10, 15},
    {"a low table maximum, a loss limit below the balance", {20, 7, 12, 1, everywhere(2), Wheel::single_zero}, 12, 19},
    {"a table maximum that is no whole number of chips", {20, 7, 12, 1, everywhere(2.5), Wheel::double_zero}, 12, 19},
    {"goal 0", {10, 0, 10, 1, everywhere(500), Wheel::single_zero}, 10, 10},
    {"chips of 0.5 that divide neither goal nor loss limit", {6, 3.2, 5.1, 0.5, everywhere(500), Wheel::single_zero}, 10, 17},
    {"chips of 0.1", {3, 1.2, 1.5, 0.1, everywhere(0.5), Wheel::single_zero}, 15, 27},
    {"only even chances", {12, 9, 12, 1, {0, 0, 0, 0, 0, 0, 500}, Wheel::single_zero}, 12, 21},
    {"only dozens, so also two dozens", {12, 9, 12, 1, {0, 0, 0, 0, 0, 3, 0}, Wheel::single_zero}, 12, 21},
    {"each kind its own maximum", {20, 7, 12, 1, {3, 0, 2, 0, 1, 0, 2}, Wheel::single_zero}, 12, 19},
    {"only straight-ups, whose wins pass the goal line", {3, 40, 3, 1, {500, 0, 0, 0, 0, 0, 0}, Wheel::single_zero}, 3, 43},
    {"a table maximum below one chip", {12, 9, 12, 1, everywhere(0.5), Wheel::single_zero}, 12, 21},
    {"no loss allowed", {12, 9, 0, 1, everywhere(500), Wheel::single_zero}, 0, 9},
};

TEST(BestPossible, AgreesWithPlainValueIterationAndItsBetsReachTheirChance) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BestPlay best = best_possible(c.settings);
        ASSERT_EQ(best.start, c.start);
        ASSERT_EQ(best.target, c.target);
        std::array<std::int64_t, 7> most_chips{};
        for (std::size_t i = 0; i < 7; ++i) {
            // The small addition keeps a quotient that lands just under a whole number from losing
            // a chip: 0.3 / 0.1 is slightly below 3 in doubles and would floor to 2.
            most_chips[i] = static_cast<std::int64_t>(std::floor(c.settings.table_max[i] / c.settings.chip + 1e-9));
        }
        const std::vector<double> expected =
            plain_value_iteration(best.target, most_chips, static_cast<int>(c.settings.wheel));
        ASSERT_EQ(best.chance.size(), expected.size());
        for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_NEAR(best.chance[n], expected[n], 1e-12) << n;
        EXPECT_EQ(best.goal, best.start >= best.target ? 1.0 : best.chance[static_cast<std::size_t>(best.start)]);
        EXPECT_LE(best.goal, best.fair_bound + 1e-15);

        // One entry fewer than the chances, as there is nothing left to bet at the target.
        ASSERT_EQ(best.bets.size(), static_cast<std::size_t>(best.target));
        for (std::int64_t n = 0; n < best.target; ++n) {
            const auto& bet = best.bets[static_cast<std::size_t>(n)];
            // A missing bet is right only where the goal is out of reach: at 0, or where the
            // maximums allow no affordable stake.
            if (!bet) {
                EXPECT_EQ(best.chance[static_cast<std::size_t>(n)], 0.0) << n;
                continue;
            }
            const PlainBet& plain = plain_bets[static_cast<std::size_t>(bet->kind)];
            EXPECT_GE(bet->stake, 1);
            EXPECT_LE(bet->stake, most_chips[plain.limit]) << n;
            EXPECT_GE(n - plain.outlay * bet->stake, 0) << n;
            const double p = static_cast<double>(plain.pockets) / static_cast<int>(c.settings.wheel);
            const auto at = [&](std::int64_t m) { return best.chance[static_cast<std::size_t>(std::min(m, best.target))]; };
            // Both sides use the solver's own chances, so no error of the value iteration enters
            // and the tolerance can be tighter than the 1e-12 above.
            EXPECT_NEAR(p * at(n + plain.pays * bet->stake) + (1 - p) * at(n - plain.outlay * bet->stake),
                        best.chance[static_cast<std::size_t>(n)], 1e-14)
                << n;
        }
    }
}

// With even chances alone, bold play is among the best (Dubins and Savage):
// stake what reaches the goal line, or everything. From 3 and 5 of 8 one chip
// does exactly as well, and of equal bets the smallest stake is reported.
TEST(BestPossible, EvenChancesAloneArePlayedBoldly) {
    constexpr double p = 18.0 / 37.0, q = 19.0 / 37.0;
    const struct {
        double balance;
        // Writing c(n) for the chance from n of 8: staking all 3 gives p * c(6) = p * (p + q * p),
        // and staking 1 gives p * c(4) + q * c(2) = p * p + q * p * p, which is the same. Hence
        // the stake of 1 expected from 3.
        double chance;
        std::int64_t stake;
    } eights[] = {{1, p * p * p, 1}, {2, p * p, 2}, {3, p * (p + q * p), 1}, {4, p, 4},
                  {5, p + q * p * p, 1}, {6, p + q * p, 2}, {7, p + q * (p + q * p), 1}};
    for (const auto& e : eights) {
        SCOPED_TRACE(e.balance);
        // Goal and loss limit are chosen so that the line always runs from 0 to 8 chips, with the
        // balance as the start.
        const BestPlay best = best_possible({e.balance, 8 - e.balance, e.balance, 1, {0, 0, 0, 0, 0, 0, 100}});
        EXPECT_NEAR(best.goal, e.chance, 1e-15);
        const auto first = best.first_bet();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, bet_kind(TableLimitKind::even_chance));
        EXPECT_EQ(first->stake, e.stake);
    }
}

TEST(BestPossible, ReportsMoneyInCentsWhenChipAndBalanceAreCents) {
    const BestPlay best = best_possible({100.3, 2, 1, 0.1, everywhere(500)});
    EXPECT_EQ(best.start, 10);
    EXPECT_EQ(best.balance_at(0), 99.3);
    EXPECT_EQ(best.balance_at(best.start), 100.3);
    // Exact equality matters here: 3 * 0.1 in doubles is 0.30000000000000004, not 0.3.
    EXPECT_EQ(best.amount(3), 0.3);
}

TEST(BestPossible, RefusesBadSettingsAndTooManyBalances) {
    const double nan = std::nan("");
    const BestPlaySettings bad[] = {
        {nan, 20, 100}, {100, -1, 100}, {100, 20, -1}, {100, 20, 100, 0}, {100, 20, 100, 1, {500, 500, nan, 500, 500, 500, 500}},
        {100, 20, 100, 1, everywhere(-1)},
    };
    // The braces are needed: with parentheses the statement would declare a variable named s
    // instead of building a solver from it.
    for (const BestPlaySettings& s : bad) EXPECT_THROW(BestPlaySolver{s}, std::invalid_argument);
    try {
        BestPlaySolver({100, 60, 100, 0.01, everywhere(500)});
        FAIL() << "16000 balances were taken";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "these settings have 16000 balances from the floor to the goal line, over the limit of "
                               "15000; take a larger chip");
    }
    // About 1e302 chips fit no 64-bit integer, so the size has to be refused before any conversion
    // to one.
    EXPECT_THROW(BestPlaySolver({100, 20, 100, 1e-300, everywhere(500)}), std::length_error);
    try {
        // These settings pass the constructor; the limit of 10 entries is met only in solve().
        BestPlaySolver({20, 7, 12, 1, everywhere(2)}, default_best_play_state_cap, 10).solve();
        FAIL() << "a linear system over its limit was solved";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "the exact solve of these settings needs more than 10 entries of its linear system; "
                               "take a larger chip");
    }
    // 10000 chips of loss and 5000 of goal make exactly 15000 balances, so the limit itself is
    // still accepted.
    EXPECT_NO_THROW(BestPlaySolver({100, 50, 100, 0.01, everywhere(500)}));
}

}  // namespace
