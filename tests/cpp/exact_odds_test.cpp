#include "core/exact/odds.hpp"
#include "core/monte_carlo/live_monte_carlo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

namespace {

using namespace tessaro::core;

constexpr double w = 24.0 / 37.0;
constexpr double l = 13.0 / 37.0;

double reason(const ExactOdds& odds, StopReason r) { return odds.by_reason[static_cast<std::size_t>(r)]; }
double label(const ExactOdds& odds, Outcome o) { return odds.by_outcome[static_cast<std::size_t>(o)]; }

RunSettings settings(double base_unit, double balance, double goal, double loss_limit, double table_max = 500,
                     std::vector<double> progression = {1, 2, 3, 5, 8, 13, 21, 34}) {
    return {base_unit, balance, goal, loss_limit, table_max, std::move(progression)};
}

// Balance 10, goal 1, loss limit 6, ladder 1, 2, 3, 5, 8: a loss at the top
// (10 -> 8) stakes 2 next; its win returns exactly to the peak, its loss (4)
// leaves a next bet of 6 that the loss limit refuses.
TEST(ExactOdds, ReturnToThePeakIsSolvedInClosedForm) {
    // Counted before the solve, as by hand: the top, 8 at step 1, 4 at step 2.
    EXPECT_EQ(ExactSolver(settings(1, 10, 1, 6, 500, {1, 2})).state_space(), 3);
    const ExactOdds odds = exact_odds(settings(1, 10, 1, 6, 500, {1, 2}), {.distributions = true});
    const double visits_of_top = 1 / (1 - l * w);
    EXPECT_NEAR(reason(odds, StopReason::goal), w * visits_of_top, 1e-15);
    EXPECT_NEAR(reason(odds, StopReason::loss_limit_stop), l * l * visits_of_top, 1e-15);
    EXPECT_EQ(reason(odds, StopReason::table_max_stop), 0);
    EXPECT_EQ(reason(odds, StopReason::lost), 0);
    EXPECT_NEAR(label(odds, Outcome::won), 888.0 / 1057.0, 1e-15);
    EXPECT_NEAR(label(odds, Outcome::table_limit), 169.0 / 1057.0, 1e-15);
    EXPECT_NEAR(odds.mean_spins, (1 + l) * visits_of_top, 1e-14);
    EXPECT_NEAR(odds.mean_final_balance, 11 * 888.0 / 1057.0 + 4 * 169.0 / 1057.0, 1e-13);
    EXPECT_EQ(odds.states, 3u);  // the top, 8 at step 1, 4 at step 2
    ASSERT_EQ(odds.final_balance.size(), 2u);
    EXPECT_EQ(odds.final_balance[0].first, 4.0);
    EXPECT_EQ(odds.final_balance[1].first, 11.0);
    // The risk: each return to the top adds two spins and a low of 8.
    EXPECT_NEAR(odds.mean_staked, visits_of_top * (2 + l * 4), 1e-13);
    ASSERT_TRUE(odds.spins && odds.lowest_balance);
    for (const auto& [spins, p] : *odds.spins) {
        const double returns = std::pow(l * w, static_cast<double>((spins - 1) / 2));
        EXPECT_NEAR(p, spins % 2 == 1 ? returns * w : returns * l * l, 1e-15) << spins;
    }
    const std::vector<std::pair<double, double>> lowest = {
        {4, l * l * visits_of_top}, {8, w * l * w * visits_of_top}, {10, w}};
    ASSERT_EQ(odds.lowest_balance->size(), lowest.size());
    for (std::size_t i = 0; i < lowest.size(); ++i) {
        EXPECT_EQ((*odds.lowest_balance)[i].first, lowest[i].first);
        EXPECT_NEAR((*odds.lowest_balance)[i].second, lowest[i].second, 1e-15);
    }
}

// Runs that end before their first bet: each way of stopping, and the label
// the host gives it from the balance alone.
TEST(ExactOdds, StopsBeforeTheFirstBet) {
    struct Case { RunSettings s; StopReason reason; Outcome outcome; };
    const std::vector<Case> cases = {
        {settings(1, 100, 20, 100, 0.5), StopReason::table_max_stop, Outcome::tied},
        {settings(1, 100, 20, 1), StopReason::loss_limit_stop, Outcome::tied},
        {settings(1, 100, 0, 100), StopReason::goal, Outcome::won},
        // A stake past the range of whole cents, which the loss limit refuses.
        {settings(1, 100, 20, 100, 1e300, {1e20}), StopReason::loss_limit_stop, Outcome::tied},
        // The loss limit is tested before the goal.
        {settings(1, 100, 0, 1), StopReason::loss_limit_stop, Outcome::won},
    };
    for (const auto& c : cases) {
        const ExactOdds odds = exact_odds(c.s);
        EXPECT_EQ(reason(odds, c.reason), 1.0);
        EXPECT_EQ(label(odds, c.outcome), 1.0);
        EXPECT_EQ(odds.mean_spins, 0.0);
        EXPECT_EQ(odds.mean_final_balance, 100.0);
    }
}

TEST(ExactOdds, DefaultsAreAProbabilityDistributionWithTheirMean) {
    const ExactOdds odds = exact_odds(RunSettings{});
    EXPECT_NEAR(std::accumulate(odds.by_reason.begin(), odds.by_reason.end(), 0.0), 1, 1e-12);
    EXPECT_NEAR(std::accumulate(odds.by_outcome.begin(), odds.by_outcome.end(), 0.0), 1, 1e-12);
    double total = 0, mean = 0;
    for (const auto& [balance, p] : odds.final_balance) {
        total += p;
        mean += balance * p;
        EXPECT_EQ(balance, tessaro::core::round2(balance));
    }
    EXPECT_NEAR(total, 1, 1e-12);
    EXPECT_NEAR(mean, odds.mean_final_balance, 1e-9);
    // A 95% interval of the goal rate of 1000 runs that the live strategy played on
    // the virtual table: an oracle that shares no code with this solver.
    EXPECT_GT(reason(odds, StopReason::goal), 0.662);
    EXPECT_LT(reason(odds, StopReason::goal), 0.719);
    EXPECT_NEAR(label(odds, Outcome::won), reason(odds, StopReason::goal), 1e-12);
}

// A flat ladder stakes the same on every pass, so the run is a walk on the
// balance alone: one unit up on a win, two down on a loss. Its last step
// never covers the largest shortfall, so the balance moves both ways on it.
TEST(ExactOdds, AFlatLadderIsTheWalkOfItsBalance) {
    struct Case { double unit; int balance, goal, loss_limit; };
    for (const Case c : {Case{1, 30, 5, 30}, Case{0.05, 30, 5, 30}, Case{0.5, 20, 3, 11}}) {
        const int floor = static_cast<int>((c.balance - c.loss_limit) / c.unit);
        const int top = static_cast<int>((c.balance + c.goal) / c.unit), start = static_cast<int>(c.balance / c.unit);
        // goal_chance[b - floor]: reaching the goal from b units, by sweeps to a fixed point.
        std::vector<double> goal_chance(static_cast<std::size_t>(top - floor + 1), 0.0);
        goal_chance.back() = 1;
        for (int sweep = 0; sweep < 200000; ++sweep) {
            for (int b = floor + 2; b < top; ++b) {
                goal_chance[static_cast<std::size_t>(b - floor)] =
                    w * goal_chance[static_cast<std::size_t>(b + 1 - floor)] +
                    l * goal_chance[static_cast<std::size_t>(b - 2 - floor)];
            }
        }
        const ExactOdds odds = exact_odds(settings(c.unit, c.balance, c.goal, c.loss_limit, 500,
                                                   std::vector<double>(ladder_min_steps, 1.0)));
        EXPECT_NEAR(reason(odds, StopReason::goal), goal_chance[static_cast<std::size_t>(start - floor)], 1e-12);
        EXPECT_NEAR(reason(odds, StopReason::goal) + reason(odds, StopReason::loss_limit_stop), 1, 1e-12);
    }
}

// The distributions add up in an order of their own, whatever the threads.
TEST(ExactOdds, DistributionsAreTheSameOnAnyNumberOfThreads) {
    const RunSettings s = settings(0.2, 50, 10, 50);
    const ExactOdds one = exact_odds(s, {.distributions = true, .threads = 1});
    ASSERT_TRUE(one.spins && one.lowest_balance);
    for (const unsigned threads : {3u, 8u}) {
        const ExactOdds many = exact_odds(s, {.distributions = true, .threads = threads});
        EXPECT_EQ(many.spins, one.spins);
        EXPECT_EQ(many.lowest_balance, one.lowest_balance);
    }
}

// A stake within 1e-9 of a shortfall (base unit 1 - 1e-9, shortfall 1.00)
// may cover it at one peak and not at another, as the live run's doubles
// fall: such settings explore each chain at its own peak.
TEST(ExactOdds, StakesAtTheToleranceExploreEachChainAtItsPeak) {
    EXPECT_TRUE(ExactSolver(settings(0.999999999, 30, 5, 30)).chains_explored_apart());
    EXPECT_FALSE(ExactSolver(settings(1, 30, 5, 30)).chains_explored_apart());
    const ExactOdds odds = exact_odds(settings(0.999999999, 30, 5, 30), {.distributions = true});
    EXPECT_EQ(odds.states, 102u);
    ASSERT_TRUE(odds.spins && odds.lowest_balance);
}

// Past the cap on the states below one peak, the refusal is the one of the
// whole state space when the lowest chain alone holds more than its share
// of it (here 160 states: 10^8 chains entered by wins at the first step).
TEST(ExactOdds, ARefusalNamesTheLimitTheSettingsPass) {
    const struct {
        RunSettings settings;
        double shape_cap;
        const char* refusal;
    } cases[] = {
        {settings(0.01, 100, 1e6, 100), 200, "states of peak, balance and ladder step) is over the limit of 1000000000"},
        {settings(0.01, 100, 1e6, 100), 50, "reach more than 50 states of balance and ladder step below one peak"},
        {settings(0.01, 2000, 0.01, 2000), 200, "reach more than 200 states of balance and ladder step below one peak"},
    };
    for (const auto& c : cases) {
        try {
            ExactSolver solver(c.settings, default_state_cap, c.shape_cap);
            ADD_FAILURE() << "solved within a shape cap of " << c.shape_cap;
        } catch (const StateSpaceTooLarge& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

TEST(ExactOdds, RejectsSettingsARunCannotPlay) {
    const double nan = std::nan("");
    for (const RunSettings& s : {settings(0, 100, 20, 100), settings(-1, 100, 20, 100), settings(nan, 100, 20, 100),
                                 settings(1, nan, 20, 100), settings(1, 100, -1, 100), settings(1, 100, 20, 100, 0),
                                 settings(1, 100, 20, 100, 500, {1, 0}), settings(0.001, 100, 20, 100)}) {
        EXPECT_THROW(exact_odds(s), std::invalid_argument);
    }
    EXPECT_THROW(exact_odds(settings(0.01, 1000, 1000, 1000)), StateSpaceTooLarge);
}

// The Monte Carlo plays the same rules: on a setting where every run ends in
// one or two passes its frequencies match the closed form.
TEST(LiveMonteCarlo, MatchesTheExactOddsOnEveryMode) {
    const RunSettings s = settings(1, 10, 1, 6, 500, {1, 2});
    const double exact_goal = 888.0 / 1057.0;
    for (const PairRules pairs : {PairRules{Mode::hot, true, {1, 3}}, PairRules{Mode::ftw, false, {1, 3}},
                                  PairRules{Mode::static_pair, false, {2, 2}}}) {
        LiveMonteCarlo simulation(s, pairs);
        auto generator = tessaro::core::Xoshiro256pp::from_seed(7);
        LiveMonteCarloTally tally;
        constexpr std::uint64_t runs = 200000;
        simulation.play(runs, generator, tally);
        const double rate = static_cast<double>(tally.by_reason[0]) / runs;
        const double sigma = std::sqrt(exact_goal * (1 - exact_goal) / runs);
        EXPECT_NEAR(rate, exact_goal, 4 * sigma);
        EXPECT_EQ(tally.by_reason[0] + tally.by_reason[1], runs);
        EXPECT_EQ(tally.drawdown_cents.rbegin()->first, 600);  // 10 -> 8 -> 4
    }
}

}  // namespace
