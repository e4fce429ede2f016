#include "core/best_play/solver.hpp"
#include "core/exact/odds.hpp"
#include "core/progression_search/search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tessaro::core;

const auto never = [] { return false; };

RunSettings settings_of(double base_unit, double balance, double goal, double loss_limit, double table_max = 500,
                        Wheel wheel = Wheel::single_zero) {
    return RunSettings{base_unit, balance, goal, loss_limit, table_max, {}, wheel};
}

ExactOdds odds_of(const RunSettings& s, const Progression& p) { return exact_odds(with_progression(s, p)); }

TEST(ProgressionSpace, CanonicalKeepsWhatPlaysAndDropsWhatTheFibonacciRuleMakes) {
    // Balance 100, goal 20, loss limit 100: an entry of 121 or more covers
    // every shortfall below a peak.
    const ProgressionSpace space(settings_of(1, 100, 20, 100), 8, 500);
    const struct {
        Progression typed, canonical;
    } cases[] = {
        {{1, 2, 3, 5, 8, 13, 21, 34}, {1, 2}},
        {{5, 5}, {5}},
        {{3, 3, 6}, {3}},
        {{10, 40}, {10, 40}},
        {{10, 200, 3, 4}, {10, 200}},
        {{130, 1}, {130}},
        {{2, 7, 9, 1}, {2, 7, 9, 1}},
        {{2, 7, 9, 16}, {2, 7}},
    };
    for (const auto& c : cases) EXPECT_EQ(space.canonical(c.typed), c.canonical) << ::testing::PrintToString(c.typed);
}

// What the search solves once stands for all it names: a progression and
// its canonical form, and two progressions of one key, give the same figures.
TEST(ProgressionSpace, ProgressionsOfOneKeyRunAlike) {
    const RunSettings settings[] = {
        settings_of(1, 100, 20, 100), settings_of(1, 100, 20, 10), settings_of(1, 60, 15, 40, 13),
        settings_of(0.5, 50, 10, 50, 500, Wheel::double_zero), settings_of(1, 100, 0, 30)};
    std::mt19937 random(7);
    for (const RunSettings& s : settings) {
        const ProgressionSpace space(s, 5, 80);
        std::uniform_int_distribution<Multiplier> value(1, 80);
        std::uniform_int_distribution<std::size_t> length(1, 5);
        for (int trial = 0; trial < 200; ++trial) {
            Progression typed(length(random));
            for (Multiplier& m : typed) m = value(random);
            const Progression canonical = space.canonical(typed);
            const ExactOdds a = odds_of(s, typed), b = odds_of(s, canonical);
            ASSERT_EQ(a.by_reason, b.by_reason) << ::testing::PrintToString(typed);
            ASSERT_EQ(a.mean_final_balance, b.mean_final_balance) << ::testing::PrintToString(typed);
        }
    }
    // Loss limit 10: every covering entry bets more than any balance can
    // lose, so they all stop the run alike.
    const RunSettings narrow = settings_of(1, 100, 20, 10);
    const ProgressionSpace space(narrow, 5, 80);
    EXPECT_EQ(space.key({2, 40}), space.key({2, 75}));
    EXPECT_NE(space.key({2, 14}), space.key({2, 15}));
    EXPECT_EQ(odds_of(narrow, {2, 40}).by_reason, odds_of(narrow, {2, 75}).by_reason);
}

TEST(ProgressionSpace, TreeHoldsEveryRunOnceCountedByItsSize) {
    const ProgressionSpace space(settings_of(1, 20, 10, 20), 3, 40);  // entries of 31 or more cover
    std::set<std::string> keys;
    double nodes = 0;
    EXPECT_TRUE(space.each_in_tree(3, space.every_value(), [&](const Progression& p) {
        ++nodes;
        keys.insert(space.key(space.canonical(p)));
        return true;
    }));
    EXPECT_EQ(nodes, space.size());
    EXPECT_EQ(space.size(), 40 + 30 * 40 + 30 * 30 * 40);
    // Every progression of the space runs as one of the tree's.
    std::mt19937 random(3);
    std::uniform_int_distribution<Multiplier> value(1, 40);
    for (int trial = 0; trial < 500; ++trial) {
        Progression typed(3);
        for (Multiplier& m : typed) m = value(random);
        EXPECT_TRUE(keys.contains(space.key(space.canonical(typed))));
    }
    std::size_t visited = 0;
    EXPECT_FALSE(space.each_in_tree(3, space.every_value(), [&](const Progression&) { return ++visited < 10; }));
    EXPECT_EQ(visited, 10u);
}

TEST(ProgressionSpace, NeighboursAreEachOtherRunOneChangeAway) {
    const ProgressionSpace space(settings_of(1, 100, 20, 100), 3, 12);
    for (const Progression& p : {Progression{3, 7}, Progression{12}, Progression{1, 1, 5}}) {
        const std::vector<Progression> found = space.neighbours(p);
        std::set<std::string> keys;
        for (const Progression& q : found) {
            EXPECT_EQ(space.canonical(q), q);
            EXPECT_TRUE(keys.insert(space.key(q)).second) << "twice: " << ::testing::PrintToString(q);
        }
        EXPECT_FALSE(keys.contains(space.key(p)));
        // Each change, made by hand, runs as one of them or as p.
        std::vector<Progression> changed;
        for (std::size_t i = 0; i < p.size(); ++i) {
            for (Multiplier v = 1; v <= 12; ++v) {
                Progression q = p;
                q[i] = v;
                changed.push_back(q);
            }
            if (p.size() > 1) {
                Progression q = p;
                q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
                changed.push_back(q);
            }
        }
        for (std::size_t i = 0; p.size() < 3 && i <= p.size(); ++i) {
            for (Multiplier v = 1; v <= 12; ++v) {
                Progression q = p;
                q.insert(q.begin() + static_cast<std::ptrdiff_t>(i), v);
                changed.push_back(q);
            }
        }
        for (const Progression& q : changed) {
            const std::string name = space.key(space.canonical(q));
            EXPECT_TRUE(keys.contains(name) || name == space.key(p)) << ::testing::PrintToString(q);
        }
    }
    // Above 64 values a position takes a grid, and near values of its own.
    const ProgressionSpace wide(settings_of(0.01, 100, 20, 100), 8, 5000);
    const std::vector<Multiplier> near = wide.values_near(1000);
    for (Multiplier v : {1u, 64u, 999u, 1001u, 998u, 5000u}) EXPECT_TRUE(std::ranges::count(near, v)) << v;
    EXPECT_LT(near.size(), 200u);
}

// The coarse lattice of a space: the multiples of a step of 1, 2, 5, 10, 20,
// ... of which there are 64 or fewer, searched like the space of a base unit
// that many times larger.
TEST(ProgressionSpace, CoarseLatticeIsTheSpaceOfALargerBaseUnit) {
    const struct {
        Multiplier largest, step;
    } steps[] = {{1, 1}, {64, 1}, {65, 2}, {129, 2}, {130, 5}, {250, 5}, {500, 10}, {649, 10}, {650, 20}, {1'000'000, 20'000}};
    for (const auto& c : steps) {
        EXPECT_EQ(ProgressionSpace(settings_of(1, 100, 20, 100), 8, c.largest).coarse_step(), c.step) << c.largest;
    }
    // At base unit 0.1, multiples of 10 up to 500 are the multipliers up to
    // 50 at base unit 1, and their neighbours the same, times 10.
    const ProgressionSpace fine(settings_of(0.1, 100, 20, 100), 8, 500), unit(settings_of(1, 100, 20, 100), 8, 50);
    const auto times = [](Progression p, Multiplier k) {
        for (Multiplier& m : p) m *= k;
        return p;
    };
    for (const Progression& p : {Progression{20, 30}, Progression{50, 1, 7, 7, 7, 7, 7, 7}}) {
        std::vector<Progression> expected;
        for (const Progression& q : unit.neighbours(p)) expected.push_back(times(q, 10));
        EXPECT_EQ(fine.neighbours(times(p, 10), 10), expected) << ::testing::PrintToString(p);
    }
}

TEST(ProgressionSpace, TellsWhenEveryRunStopsBeforeItsFirstBet) {
    const struct {
        RunSettings settings;
        bool stops;
    } cases[] = {
        {settings_of(1, 100, 0, 100), true},         // the goal line is the start
        {settings_of(1, 100, 0.004, 100), true},     // a goal that rounds to nothing
        {settings_of(1, 100, 0.005, 100), false},    // ... and one that rounds to a cent
        {settings_of(1, 100, 20, 1.99), true},       // a bet of 2 passes the floor
        {settings_of(1, 100, 20, 2), false},         // ... and ends on it
        {settings_of(1, 100, 20, 100, 0.99), true},  // the table refuses a stake of 1
        {settings_of(1, 100, 20, 100, 1), false},
        {settings_of(0.5, 100, 20, 100, 0.5), false},
    };
    for (const auto& c : cases) {
        const ProgressionSpace space(c.settings, 8, 50);
        EXPECT_EQ(space.stops_before_any_bet(), c.stops)
            << c.settings.goal << " " << c.settings.loss_limit << " " << c.settings.table_max;
    }
}

TEST(NonDominated, KeepsTheFrontFromTheBestGoalChanceDown) {
    std::vector<SolvedProgression> solved{
        {{1}, 0.70, 93.0}, {{2}, 0.80, 97.0}, {{3}, 0.75, 96.0}, {{4}, 0.60, 98.0}, {{5}, 0.80, 96.5},
        {{6}, 0.0, 100.0}, {{7}, 0.59, 98.0 + 1e-12}, {{8}, 0.50, 99.0},
    };
    std::vector<Progression> kept;
    for (const SolvedProgression& s : non_dominated(solved)) kept.push_back(s.progression);
    // 5 is beaten by 2 on the mean, 1 and 3 by 2 on both, 7 ends no higher
    // than 4 to a billionth, and 6 never reaches the goal.
    EXPECT_EQ(kept, (std::vector<Progression>{{2}, {4}, {8}}));
}

// Brute force over every progression of a small space, one solve each.
SolvedProgression best_by_hand(const RunSettings& s, std::size_t max_length, Multiplier largest) {
    SolvedProgression best{{}, -1, 0};
    Progression p;
    const auto walk = [&](auto& self) -> void {
        for (Multiplier v = 1; v <= largest; ++v) {
            p.push_back(v);
            const ExactOdds odds = odds_of(s, p);
            const SolvedProgression here{p, odds.by_reason[0], odds.mean_final_balance};
            if (here.goal > best.goal) best = here;
            if (p.size() < max_length) self(self);
            p.pop_back();
        }
    };
    walk(walk);
    return best;
}

TEST(BestProgression, SolvesASmallSpaceWholeToItsOptimum) {
    const RunSettings s = settings_of(1, 60, 20, 60, 15, Wheel::double_zero);
    const ProgressionSearchOptions options{2, 9, 3};
    const ProgressionSearchResult found = best_progression(s, options, never);
    EXPECT_TRUE(found.exhaustive);
    EXPECT_EQ(found.evaluated, 9u + 9 * 9 - 9);  // (a, a) runs as (a)
    EXPECT_EQ(found.best.goal, best_by_hand(s, 2, 9).goal);
    const ExactOdds reported = odds_of(s, found.best.progression);
    EXPECT_EQ(found.best.goal, reported.by_reason[0]);
    EXPECT_EQ(found.best.mean_final_balance, reported.mean_final_balance);
    ASSERT_TRUE(found.default_ladder);
    EXPECT_EQ(found.default_ladder->goal, odds_of(s, {1, 2, 3, 5, 8, 13, 21, 34}).by_reason[0]);
    ASSERT_TRUE(found.best_possible);
    EXPECT_LE(found.best.goal, *found.best_possible);
}

// A larger space: the local searches, within the budget, the same answer
// whatever the threads.
TEST(BestProgression, SearchesALargeSpaceWithinItsBudgetAlikeOnAnyThreads) {
    const RunSettings s = settings_of(1, 100, 20, 100);
    ProgressionSearchOptions options{5, 30, 1, default_state_cap, 3000};
    const ProgressionSearchResult one = best_progression(s, options, never);
    options.threads = 4;
    const ProgressionSearchResult four = best_progression(s, options, never);
    EXPECT_FALSE(one.exhaustive);
    EXPECT_LE(one.evaluated, 3000u);
    EXPECT_GT(one.local_searches, 0u);
    EXPECT_EQ(one.best.progression, four.best.progression);
    EXPECT_EQ(one.best.goal, four.best.goal);
    EXPECT_EQ(one.evaluated, four.evaluated);
    EXPECT_EQ(one.front.size(), four.front.size());
    EXPECT_GT(one.best.goal, one.default_ladder->goal);
    // Above 64 values, through the coarse lattice too.
    options = {4, 100, 1, default_state_cap, 2000};
    const ProgressionSearchResult coarse_one = best_progression(s, options, never);
    options.threads = 4;
    const ProgressionSearchResult coarse_four = best_progression(s, options, never);
    EXPECT_EQ(coarse_one.best.progression, coarse_four.best.progression);
    EXPECT_EQ(coarse_one.evaluated, coarse_four.evaluated);
    EXPECT_EQ(coarse_one.local_searches, coarse_four.local_searches);
    // The smallest budgets still solve what they allow.
    for (const std::uint64_t budget : {1u, 2u}) {
        options.budget = budget;
        EXPECT_EQ(best_progression(s, options, never).evaluated, budget);
    }
}

TEST(BestProgression, StopsWhenThePollSaysSoAndRefusesWhatCannotBeSolved) {
    std::atomic<int> polls{0};
    EXPECT_THROW(best_progression(settings_of(0.1, 500, 20, 500), {}, [&] { return ++polls > 3; }),
                 SolveInterrupted);
    // Every progression over the cap of states.
    ProgressionSearchOptions tiny{2, 5, 2, 10, 100};
    EXPECT_THROW(best_progression(settings_of(1, 100, 20, 100), tiny, never), std::invalid_argument);
    EXPECT_THROW(best_progression(settings_of(0, 100, 20, 100), {}, never), std::invalid_argument);
}

TEST(BestPlaySolver, StopsWhenAskedTo) {
    BestPlaySettings settings;
    settings.balance = 100;
    settings.goal = 40;
    settings.loss_limit = 100;
    settings.chip = 0.01;  // 14000 balances: seconds of work
    BestPlaySolver solver(settings);
    int asked = 0;
    solver.set_interrupt([&] { return ++asked > 10; });
    EXPECT_THROW(solver.solve(), SolveInterrupted);
}

}  // namespace
