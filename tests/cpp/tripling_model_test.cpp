/*
 * Checks a betting run that stakes twice the base unit, triples the stake after a loss and starts
 * over after a win, until it reaches its goal or the next stake would pass the loss floor. A
 * TriplingPlan holds the settings, a TriplingRun plays them spin by spin, and a TriplingBatch
 * plays many runs at once. Single runs are held against balances worked out by hand, batches
 * against a formula and against single runs on equally seeded spins. Where doubles can no longer
 * hold the figures exactly, both hand the run over with its state instead of ending it.
 */
#include "core/spins.hpp"
#include "core/tripling/batch.hpp"
#include "core/tripling/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using tessaro::core::Amount;
using tessaro::core::TriplingBatch;
using tessaro::core::TriplingEnd;
using tessaro::core::TriplingPlan;
using tessaro::core::TriplingRun;

// As a loss limit it puts the floor at minus infinity, so every stake fits and a losing streak
// goes on until doubles give out.
constexpr double inf = std::numeric_limits<double>::infinity();

// The flag marks an amount the runtime holds as an int rather than a float. The run carries it
// along, so a state that is handed over still tells which of the two its balance was.
Amount integer(double value) { return {value, true}; }
Amount real(double value) { return {value, false}; }

// Spins given in advance; running out fails the test.
class ScriptedSpins {
public:
    ScriptedSpins(std::initializer_list<int> numbers) : numbers_(numbers) {}
    int operator()() {
        if (next_ == numbers_.size()) {
            ADD_FAILURE() << "the run asked for more spins than scripted";
            // ADD_FAILURE notes the failure and carries on, so a number must still be returned. 0
            // loses, and a streak of losses soon ends a run.
            return 0;
        }
        return numbers_[next_++];
    }
    std::size_t used() const { return next_; }

private:
    std::vector<int> numbers_;
    std::size_t next_ = 0;
};

// Loses on every spin.
struct ZeroForever {
    int operator()() const { return 0; }
};

// Plays one pass at a time: the balance after every pass, and how the run ended.
std::vector<double> balances_by_pass(TriplingRun& run, ScriptedSpins& spins, TriplingEnd& end) {
    std::vector<double> balances;
    while ((end = run.play(spins, 1)) == TriplingEnd::paused) balances.push_back(run.state().balance.value);
    // The pass that ends the run leaves the loop before its balance is recorded. If it drew a
    // spin, the run has counted one spin more than there are balances, and the last one is added
    // here. If it ended on a check alone, the counts agree and nothing is added twice.
    if (run.spins() > balances.size()) balances.push_back(run.state().balance.value);
    return balances;
}

TEST(TriplingRun, LosingStreakStakesTwoSixEighteenFiftyFourThenStops) {
    const TriplingPlan plan(integer(1), integer(100), integer(1), integer(100));
    TriplingRun run(plan);
    // The losing numbers are 0 and 13 to 24. A win gives back the stake and half as much again.
    ScriptedSpins spins{0, 13, 24, 14};
    TriplingEnd end{};
    EXPECT_EQ(balances_by_pass(run, spins, end), (std::vector<double>{98, 92, 74, 20}));
    // The fifth stake, 162, does not fit above the floor of 0 from 20.
    EXPECT_EQ(end, TriplingEnd::missed);
    // Losses only take whole stakes from a whole balance, so it stays an int.
    EXPECT_TRUE(run.state().balance.integer);
    EXPECT_EQ(run.state().loses, 4);
    EXPECT_EQ(run.spins(), 4u);
}

TEST(TriplingRun, AWinAfterLossesEndsOneUnitUp) {
    const TriplingPlan plan(integer(1), integer(100), integer(1), integer(100));
    TriplingRun run(plan);
    ScriptedSpins spins{0, 13, 24, 7};
    EXPECT_EQ(run.play(spins), TriplingEnd::reached);
    // After losing 2, 6 and 18 the balance is 74. The stake of 54 takes it to 20 and the win
    // returns 81: the 27 gained covers the 26 lost and leaves one unit.
    EXPECT_EQ(run.state().balance.value, 101);
    EXPECT_FALSE(run.state().balance.integer);  // 3 * bet_amount / 2 is a float
    EXPECT_EQ(spins.used(), 4u);
}

// The balances after each spin are what the runtime's round(x, 2) gives;
// without rounding they would be 100.10000000000001, 9.315000000000001, ...
struct RoundedCase {
    Amount base_unit, initial_balance, goal, max_loss;
    std::initializer_list<int> spins;
    std::vector<double> balances;
    TriplingEnd end;
};

TEST(TriplingRun, BalancesAreRoundedToCentsAfterEveryStep) {
    // In the case of 0.07, losing 0.14 and 0.42 leaves 49.44, and a win on 1.26 adds 0.63 for
    // 50.07. The stake then starts over at 0.14, whose win adds 0.07.
    const RoundedCase cases[] = {
        {real(0.1), real(100.0), real(0.3), integer(100), {0, 13, 1, 25, 36}, {99.8, 99.2, 100.1, 100.2, 100.3},
         TriplingEnd::reached},
        {real(0.07), real(50.0), real(0.2), integer(10), {0, 0, 12, 30, 0, 5}, {49.86, 49.44, 50.07, 50.14, 50.0, 50.21},
         TriplingEnd::reached},
        // round(10.015, 2) is 10.02: the start is rounded too.
        {real(0.35), real(10.015), integer(1), integer(5), {0, 14}, {9.32, 7.22}, TriplingEnd::missed},
    };
    for (const RoundedCase& c : cases) {
        const TriplingPlan plan(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        TriplingRun run(plan);
        ScriptedSpins spins(c.spins);
        TriplingEnd end{};
        EXPECT_EQ(balances_by_pass(run, spins, end), c.balances) << "base unit " << c.base_unit.value;
        EXPECT_EQ(end, c.end);
    }
}

TEST(TriplingRun, FloorAndGoalLines) {
    struct Case {
        TriplingPlan plan;
        std::initializer_list<int> spins;
        TriplingEnd end;
        double balance;
    };
    const Case cases[] = {
        // Landing exactly on the floor (100 - 8 = 92) is allowed.
        {TriplingPlan(integer(1), integer(100), integer(10), integer(8)), {0, 0}, TriplingEnd::missed, 92},
        // Reaching the goal line exactly ends the run.
        {TriplingPlan(integer(1), integer(100), integer(2), integer(100)), {1, 36}, TriplingEnd::reached, 102},
        // Goal 0 with whole cents: reached without a spin.
        {TriplingPlan(integer(1), real(100.25), integer(0), integer(100)), {}, TriplingEnd::reached, 100.25},
        // The first stake does not fit: missed without a spin.
        {TriplingPlan(integer(1), integer(100), integer(20), real(1.99)), {}, TriplingEnd::missed, 100},
        // 100.004 starts at 100.0, below its own goal line: it plays.
        {TriplingPlan(integer(1), real(100.004), integer(0), integer(100)), {5}, TriplingEnd::reached, 101},
        // Comparisons with NaN are false: the loop does not run and the goal is missed.
        {TriplingPlan(integer(1), integer(100), real(NAN), integer(100)), {}, TriplingEnd::missed, 100},
    };
    for (const Case& c : cases) {
        TriplingRun run(c.plan);
        ScriptedSpins spins(c.spins);
        EXPECT_EQ(run.play(spins), c.end) << c.balance;
        EXPECT_EQ(run.state().balance.value, c.balance);
        // The lists hold just the spins each run may draw. A run that ends early shows up here,
        // and one that goes on too long fails in ScriptedSpins.
        EXPECT_EQ(spins.used(), c.spins.size());
    }
}

TEST(TriplingRun, HandsOverWhereTheRuntimeLeavesDoubles) {
    // An int balance below -2^53 + 3 is no longer a double exactly.
    const TriplingPlan near_limit(integer(1), integer(-0x1p53 + 5), integer(1), real(inf));
    TriplingRun run(near_limit);
    ScriptedSpins spins{0};
    EXPECT_EQ(run.play(spins), TriplingEnd::hand_over);
    // Losing the first stake, 2, leads here. The next stake, 6, could lead to -2^53 - 3, an odd
    // number no double holds, so the run stops with the balance as it stood and draws no second
    // spin.
    EXPECT_EQ(run.state().balance.value, -0x1p53 + 3);
    EXPECT_TRUE(run.state().balance.integer);
    EXPECT_EQ(run.state().loses, 1);

    // Past 32 losses 2 * 3^loses is no longer a double exactly.
    const TriplingPlan endless_floor(real(1), real(100), integer(1), real(inf));
    TriplingRun streak(endless_floor);
    ZeroForever zeros;
    EXPECT_EQ(streak.play(zeros), TriplingEnd::hand_over);
    // 2 * 3^32 is about 3.7e15, below 2^53, while 2 * 3^33 is about 1.1e16, above it. So 33 stakes
    // are played and the one after them is left to the runtime.
    EXPECT_EQ(streak.state().loses, 33);

    // The goal line itself is beyond 2^53.
    const TriplingPlan far_goal(integer(1), integer(0x1p53 - 1), integer(2), integer(100));
    // The goal line would be 2^53 + 1, the first whole number a double cannot hold. The plan can
    // tell this before a run is played.
    EXPECT_FALSE(far_goal.exact());
    TriplingRun at_once(far_goal);
    EXPECT_EQ(at_once.play(zeros), TriplingEnd::hand_over);
}

// P(goal) for whole-unit settings: each won cycle nets one base unit, and a
// cycle is lost only when every stake that fits loses.
double exact_probability(double base_unit, double initial_balance, double goal, double max_loss) {
    const double floor = initial_balance - max_loss;
    double probability = 1;
    for (double balance = initial_balance; balance < initial_balance + goal; balance += base_unit) {
        int fits = 0;
        double left = balance;
        // Counts the stakes that fit in a row. From 75 with the floor at 0, 2 + 6 + 18 = 26 fit
        // but 54 more would make 80, so there are three; from 80 there are four. A goal of 10 from
        // 75 takes five cycles of each kind, which gives about 0.7419.
        for (double stake = 2 * base_unit; left >= floor + stake; stake *= 3) {
            left -= stake;
            ++fits;
        }
        // If no stake fits, the power is 1 and the whole product becomes 0, as the run cannot get
        // past this balance.
        probability *= 1 - std::pow(13.0 / 37.0, fits);
    }
    return probability;
}

TEST(TriplingBatch, AgreesWithTheExactProbability) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    const Case cases[] = {{1, 100, 1, 100}, {1, 100, 20, 100}, {1, 75, 10, 75}, {2, 50, 6, 30}};
    EXPECT_NEAR(exact_probability(1, 100, 1, 100), 1 - std::pow(13.0 / 37.0, 4), 1e-12);
    EXPECT_NEAR(exact_probability(1, 75, 10, 75), 0.741934, 1e-6);
    constexpr std::uint64_t runs = 400'000;
    // One generator serves all the cases in turn. The fixed seed makes the outcome repeatable, but
    // adding or reordering cases changes the spins the later ones get.
    tessaro::core::RandomSpins spins(tessaro::core::Xoshiro256pp::from_seed(11));
    for (const Case& c : cases) {
        const TriplingPlan plan(integer(c.base_unit), integer(c.initial_balance), integer(c.goal), integer(c.max_loss));
        TriplingBatch<> batch(plan, runs);
        ASSERT_TRUE(batch.memoised());
        ASSERT_TRUE(batch.advance(spins));
        const double p = exact_probability(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        // For the first case, p is about 0.985 and the error about 0.0002, so the batch may be off
        // by about 0.0008.
        const double standard_error = std::sqrt(p * (1 - p) / runs);
        EXPECT_EQ(batch.ended(), runs);
        EXPECT_NEAR(static_cast<double>(batch.reached()) / runs, p, 4 * standard_error)
            << c.base_unit << ", " << c.initial_balance << ", " << c.goal << ", " << c.max_loss;
    }
}

// Plans whose rounding is awkward: base units that are not whole cents, ties
// (0.005 stakes a cent and wins a cent and a half), negative balances, ints.
std::vector<TriplingPlan> awkward_plans() {
    // MemoisedPassesGiveTheSameRunsAsDoubles expects each plan here to be memoised and all its
    // runs to end without being handed over, so a plan added to the list must meet both.
    return {
        TriplingPlan(real(0.1), real(100), integer(5), integer(100)),
        TriplingPlan(real(0.07), real(50.0), real(3.5), real(20)),
        TriplingPlan(real(0.005), real(10.0), real(0.5), real(1)),
        TriplingPlan(real(0.35), real(10.015), integer(4), integer(5)),
        TriplingPlan(integer(3), integer(-40), integer(30), integer(60)),
        TriplingPlan(integer(1), real(100.004), integer(0), integer(100)),
        TriplingPlan(real(0.25), integer(20), real(2.5), real(19.75)),
    };
}

TEST(TriplingBatch, OneLaneDrawsSpinsInTheOrderOfSuccessiveRuns) {
    for (const TriplingPlan& plan : awkward_plans()) {
        constexpr std::uint64_t runs = 3000;
        tessaro::core::RandomSpins one_by_one(tessaro::core::Xoshiro256pp::from_seed(5));
        std::uint64_t reached = 0;
        std::uint64_t spins = 0;
        for (std::uint64_t i = 0; i < runs; ++i) {
            TriplingRun run(plan);
            reached += run.play(one_by_one) == TriplingEnd::reached;
            spins += run.spins();
        }
        for (auto kernel : {TriplingBatch<1>::Kernel::fastest, TriplingBatch<1>::Kernel::doubles}) {
            // The same seed as the single runs had. One lane finishes a run before it starts the
            // next, so it draws the same sequence; with more lanes the runs in flight would share
            // the spins between them.
            tessaro::core::RandomSpins batched(tessaro::core::Xoshiro256pp::from_seed(5));
            TriplingBatch<1> batch(plan, runs, kernel);
            ASSERT_TRUE(batch.advance(batched));
            EXPECT_EQ(batch.reached(), reached);
            EXPECT_EQ(batch.spins(), spins);
        }
    }
}

TEST(TriplingBatch, MemoisedPassesGiveTheSameRunsAsDoubles) {
    int memoised = 0;
    for (const TriplingPlan& plan : awkward_plans()) {
        constexpr std::uint64_t runs = 20000;
        tessaro::core::RandomSpins first(tessaro::core::Xoshiro256pp::from_seed(8));
        tessaro::core::RandomSpins second(tessaro::core::Xoshiro256pp::from_seed(8));
        TriplingBatch<> fastest(plan, runs);
        TriplingBatch<> doubles(plan, runs, TriplingBatch<>::Kernel::doubles);
        memoised += fastest.memoised();
        ASSERT_TRUE(fastest.advance(first));
        // Seed and number of lanes are the same for both batches, so run for run they get the same
        // spins and the totals must be equal, not just close.
        ASSERT_TRUE(doubles.advance(second));
        EXPECT_EQ(fastest.reached(), doubles.reached());
        EXPECT_EQ(fastest.ended(), runs);
        EXPECT_EQ(fastest.spins(), doubles.spins());
    }
    // A plan that fell back to doubles would be compared with itself and prove nothing.
    EXPECT_EQ(memoised, static_cast<int>(awkward_plans().size()));
}

TEST(TriplingBatch, PausesAndResumesWithoutChangingTheResult) {
    const TriplingPlan plan(real(0.1), integer(100), integer(10), integer(100));
    tessaro::core::RandomSpins whole(tessaro::core::Xoshiro256pp::from_seed(3));
    tessaro::core::RandomSpins sliced(tessaro::core::Xoshiro256pp::from_seed(3));
    TriplingBatch<> at_once(plan, 5000);
    TriplingBatch<> in_slices(plan, 5000);
    ASSERT_TRUE(at_once.advance(whole));
    // Starts at 1 because the loop does not count the last call, the one that returns true.
    int slices = 1;
    while (!in_slices.advance(sliced, 1000)) ++slices;
    // Shows that the limit did interrupt the batch; had it finished in one call, the comparison
    // below would say nothing about resuming.
    EXPECT_GT(slices, 10);
    EXPECT_EQ(in_slices.reached(), at_once.reached());
    EXPECT_EQ(in_slices.spins(), at_once.spins());
}

TEST(TriplingBatch, HandsOverRunsItCannotFinishExactly) {
    const TriplingPlan endless_floor(real(1), real(100), integer(1), real(inf));
    EXPECT_FALSE(endless_floor.bounded());
    TriplingBatch<> batch(endless_floor, 20);
    ZeroForever zeros;
    ASSERT_TRUE(batch.advance(zeros));
    // advance reports the batch as done although no run has ended: runs handed over are kept apart
    // from those that ended.
    EXPECT_EQ(batch.ended(), 0u);
    ASSERT_EQ(batch.handed_over().size(), 20u);
    EXPECT_EQ(batch.handed_over()[0].loses, 33);
    EXPECT_FALSE(batch.handed_over()[0].balance.integer);

    // Memoised too: a tiny unit whose 33rd stake still fits.
    const TriplingPlan tiny_unit(real(1e-15), real(10), real(1), real(10));
    // The first 33 stakes add up to about 3^33 units, 5.56 of the 10 at hand, so the floor does
    // not end the run sooner. The next would be about 11.1, more than is left, yet the run is
    // handed over and not missed.
    TriplingBatch<> memoised(tiny_unit, 20);
    EXPECT_TRUE(memoised.memoised());
    ASSERT_TRUE(memoised.advance(zeros));
    ASSERT_EQ(memoised.handed_over().size(), 20u);
    EXPECT_EQ(memoised.handed_over()[0].loses, 33);

    const TriplingPlan near_limit(integer(1), integer(-0x1p53 + 5), integer(1), real(inf));
    // Three runs are fewer than the eight a default batch starts with, so this also covers a batch
    // that cannot fill its lanes.
    TriplingBatch<> ints(near_limit, 3);
    ASSERT_TRUE(ints.advance(zeros));
    ASSERT_EQ(ints.handed_over().size(), 3u);
    EXPECT_EQ(ints.handed_over()[0].balance.value, -0x1p53 + 3);
    EXPECT_TRUE(ints.handed_over()[0].balance.integer);
}

TEST(TriplingBatch, StopStartingLetsRunsInFlightFinish) {
    const TriplingPlan plan(integer(1), integer(100), integer(5), integer(100));
    tessaro::core::RandomSpins spins(tessaro::core::Xoshiro256pp::from_seed(4));
    TriplingBatch<> batch(plan, 1000);
    batch.stop_starting();
    ASSERT_TRUE(batch.advance(spins));
    // Eight runs start when the batch is built, before stop_starting is called. They play to their
    // end, the other 992 are never started, and advance still returns true. The figure depends on
    // the default number of lanes.
    EXPECT_EQ(batch.started(), 8u);
    EXPECT_EQ(batch.ended(), 8u);
}

}  // namespace
