#include "core/rules/live_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using tessaro::core::DoubleRules;
using tessaro::core::LadderWalk;
using tessaro::core::Outcome;
using tessaro::core::RunMoney;
using tessaro::core::RunSettings;
using tessaro::core::StopReason;

// base unit, balance, goal, loss limit, table maximum, progression
const RunSettings from_36_74{1, 36.74, 33.41, 10, 500, {1, 2, 3, 5, 8}};  // floor 36.74 - 10 = 26.74
const RunSettings from_31_51{5, 31.51, 20, 31.51, 1e9, {1, .5, 3, 3, 1.5, .5, 1.5, .5, .5}};  // goal line 51.51
const RunSettings from_100{1, 100, 20, 10, 4, {}};  // ladder 1, 1, 2, 3, 5, 8, ...; floor 90, goal line 120
const RunSettings halves{2.5, 100, 20, 10, 500, {1}};
const RunSettings dimes{0.05, 0.3, 1, 0.1, 500, {1}};  // floor 0.2, though 0.3 - 0.1 is 0.19999999999999998

// One pass from (balance, peak, walk step) with a won or lost result.
struct Row {
    const RunSettings* settings;
    double balance, peak;
    std::size_t step;
    bool won;
    double per_dozen;                 // staked on each dozen
    double balance_after;             // once the result is settled; the balance itself when the pass stops before
    std::optional<StopReason> stop;   // before the bet, or after the result
    std::size_t step_after;
};

constexpr auto none = std::nullopt;

TEST(LiveRules, OnePassSizesChecksAndSettlesInCents) {
    const std::vector<Row> rows = {
        // A loss that lands exactly on the floor of 36.74 - 10 is within the
        // limit; a cent lower, the bet is refused before it is placed.
        {&from_36_74, 28.75, 36.74, 0, false, 1, 26.75, none, 1},
        {&from_36_74, 28.74, 36.74, 0, false, 1, 26.74, none, 1},
        {&from_36_74, 28.73, 36.74, 0, false, 1, 28.73, StopReason::loss_limit_stop, 0},
        // On the floor, the next stake (2, capped at the walk's step 1) would pass it.
        {&from_36_74, 26.74, 36.74, 1, true, 2, 26.74, StopReason::loss_limit_stop, 1},
        // A win that reaches 31.51 + 20 exactly is the goal, a cent short is not.
        {&from_31_51, 46.52, 46.52, 0, true, 5, 51.52, StopReason::goal, 0},
        {&from_31_51, 46.51, 46.51, 0, true, 5, 51.51, StopReason::goal, 0},
        {&from_31_51, 46.50, 46.50, 0, true, 5, 51.50, none, 0},
        // Before the bet: a balance on the goal line stops, a cent below bets.
        {&from_31_51, 51.51, 51.51, 0, true, 5, 51.51, StopReason::goal, 0},
        {&from_31_51, 51.50, 51.50, 0, false, 5, 41.50, none, 1},
        // Below the peak the step is capped at the lowest step that restores it.
        {&from_100, 98, 100, 1, false, 1, 96, none, 2},     // shortfall 2: safest 2, walk 1
        {&from_100, 96, 100, 2, true, 2, 98, none, 2},      // a win below the peak keeps the step
        {&from_100, 98, 100, 3, true, 2, 100, none, 0},     // capped at 2; back on the peak: step 0
        // The loss floor before the bet: 95 - 2 * 3 = 89 < 90 stops, 95 - 2 * 2.5 = 90 bets.
        {&from_100, 95, 100, 3, false, 3, 95, StopReason::loss_limit_stop, 3},
        {&halves, 95, 100, 0, false, 2.5, 90, none, 1},
        // The balance after the stake is compared in cents too: 0.3 - 0.1 lands on the floor.
        {&dimes, 0.3, 0.3, 0, false, 0.05, 0.2, none, 1},
        {&dimes, 0.29, 0.3, 0, false, 0.05, 0.29, StopReason::loss_limit_stop, 0},
        // The table's maximum (4 a dozen) refuses a stake of 5 (shortfall 6, walk at 4).
        {&from_100, 100, 106, 4, false, 5, 100, StopReason::table_max_stop, 4},
    };
    for (const Row& r : rows) {
        const DoubleRules rules(*r.settings);
        RunMoney<double> money{r.balance, r.peak, LadderWalk(rules.fib(), r.step)};
        const auto pass = rules.stake_of_pass(money);
        EXPECT_EQ(pass.per_dozen, r.per_dozen) << r.balance;
        auto stop = rules.before_bet(money.balance, pass);
        if (!stop) {
            DoubleRules::take_stake(money, pass);
            rules.settle(money, pass, r.won);
            stop = rules.after_result(money.balance);
        }
        EXPECT_EQ(money.balance, r.balance_after) << r.balance;
        EXPECT_EQ(stop, r.stop) << r.balance;
        EXPECT_EQ(money.walk.step(), r.step_after) << r.balance;
    }
}

TEST(LiveRules, ChecksBeforeTheBetInOrderAndAskTheTableLast) {
    const RunSettings floor_90{50, 100, 20, 10, 500, {1}};  // a bet of 2 * 50; goal line 120
    const RunSettings floor_0{50, 100, 20, 100, 500, {1}};
    struct Case { const RunSettings* settings; double balance; std::optional<StopReason> stop; int table_asked; };
    const std::vector<Case> cases = {
        {&floor_90, 120, StopReason::loss_limit_stop, 0},  // both the floor and the goal hold: the floor first
        {&floor_90, 190, StopReason::goal, 0},
        {&floor_0, 100, StopReason::table_max_stop, 1},    // the table is asked once both pass
    };
    for (const Case& c : cases) {
        const DoubleRules rules(*c.settings);
        int asked = 0;
        const RunMoney<double> money{c.balance, c.balance, LadderWalk(rules.fib())};
        const auto stop = rules.LiveRules::before_bet(money.balance, rules.stake_of_pass(money), [&](double stake) {
            ++asked;
            return stake <= 49.99;
        });
        EXPECT_EQ(stop, c.stop) << c.balance;
        EXPECT_EQ(asked, c.table_asked) << c.balance;
    }
}

TEST(LiveRules, OutcomeLabelsCompareWithTheLimitsInCents) {
    struct Case {
        const RunSettings* settings;
        double final_balance;
        Outcome outcome;
        std::optional<StopReason> after;  // the checks after a result that left this balance
    };
    const std::vector<Case> cases = {
        {&from_36_74, 26.75, Outcome::table_limit, none},
        {&from_36_74, 26.74, Outcome::table_limit, none},  // on the floor: not past it
        {&from_36_74, 26.73, Outcome::lost, StopReason::lost},
        {&from_36_74, 36.74, Outcome::tied, none},
        {&from_31_51, 51.50, Outcome::table_limit, none},
        {&from_31_51, 51.51, Outcome::won, StopReason::goal},  // equality counts
        {&from_100, 120, Outcome::won, StopReason::goal},
        {&from_100, 89.99, Outcome::lost, StopReason::lost},
        {&from_100, 90, Outcome::table_limit, none},
        {&from_100, 93, Outcome::table_limit, none},
    };
    for (const Case& c : cases) {
        const DoubleRules rules(*c.settings);
        EXPECT_EQ(rules.outcome(c.final_balance), c.outcome) << c.final_balance;
        EXPECT_EQ(rules.after_result(c.final_balance), c.after) << c.final_balance;
    }
}

TEST(LiveRules, LimitsAreWholeCents) {
    struct Case { RunSettings s; double floor, goal_line; };
    const std::vector<Case> cases = {
        {from_36_74, 26.74, 70.15},
        {from_31_51, 0, 51.51},
        {RunSettings{1, 100.004, 20.006, 0.015, 500, {1}}, 99.99, 120.01},  // each rounded, then the sum
    };
    for (const Case& c : cases) {
        const DoubleRules rules(c.s);
        EXPECT_EQ(rules.loss_floor(), c.floor) << c.s.balance;
        EXPECT_EQ(rules.goal_line(), c.goal_line) << c.s.balance;
    }
}

// The covering step by binary search of the running maximum is the
// step-by-step one on every ladder, including ladders that fall, stay flat,
// reach infinity or hold a NaN, and base units the search cannot take.
TEST(LiveRules, CoveringStepBySearchIsTheStepByStepOne) {
    using tessaro::core::running_maximum;
    using tessaro::core::safest_index_by_search;
    using tessaro::core::safest_index_for_peak;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> ladders = {
        tessaro::core::extend_fib({}),
        tessaro::core::extend_fib({1, 2, 3, 5, 8}),
        {3, 1, 2, 0.5, 4, 4, 1, 7},
        std::vector<double>(1000, 1.0),
        {0.1, 0.2, 0.30000000000000004, 0.3, 0.1 + 0.2, 1e308, inf, 2},
        {1, std::nan(""), 5, 2},
        {2},
    };
    for (const auto& fib : ladders) {
        const std::vector<double> maxima = running_maximum(fib);
        for (double unit : {1.0, 0.05, 0.1, 2.5, 1e-300, 0.0, -1.0, inf}) {
            for (double shortfall = -1; shortfall < 40; shortfall += 0.01) {
                const double peak = 100, balance = peak - shortfall;
                EXPECT_EQ(safest_index_by_search(fib, maxima, unit, balance, peak),
                          safest_index_for_peak(fib, unit, balance, peak))
                    << "ladder of " << fib.size() << ", base unit " << unit << ", shortfall " << shortfall;
            }
        }
    }
    // A ladder with a NaN has no running maximum: it is searched step by step.
    EXPECT_TRUE(running_maximum(std::vector<double>{1, std::nan(""), 5}).empty());
}

// On doubles the covering step is searched no higher than the walk's step;
// the step staked must be the walk's step capped at the first covering step
// of the whole ladder, on rising, falling and flat ladders.
TEST(LiveRules, TheStepStakedBelowThePeakIsTheWalksStepCappedAtTheFirstCoveringOne) {
    const std::vector<RunSettings> ladders = {from_36_74, from_31_51,
                                              RunSettings{1, 100, 20, 100, 500, {5, 1, 1, 8, 2, 2}},
                                              RunSettings{0.5, 100, 20, 100, 500, std::vector<double>(12, 1.0)}};
    for (const RunSettings& settings : ladders) {
        const DoubleRules rules(settings);
        const double peak = settings.balance;
        for (std::size_t step = 0; step <= rules.last_step(); ++step) {
            for (double shortfall = 0.25; shortfall < 60; shortfall += 0.75) {
                const LadderWalk walk(rules.fib(), step);
                const RunMoney<double> money{peak - shortfall, peak, walk};
                const auto covering = static_cast<std::size_t>(
                    tessaro::core::safest_index_for_peak(rules.fib(), settings.base_unit, money.balance, peak));
                EXPECT_EQ(rules.stake_of_pass(money).step, walk.staked_step(true, covering))
                    << "step " << step << ", short of the peak by " << shortfall;
            }
        }
    }
}

}  // namespace
