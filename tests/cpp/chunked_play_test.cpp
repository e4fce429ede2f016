/*
 * Tests the parts that turn many simulated runs into one estimate: the confidence interval, the
 * exact money total, the chunked threaded play and the histogram counts. Their common demand is
 * that splitting and merging work leaves no trace, so one seed gives one tally for each thread
 * count tried, and counts folded in stages add up as if counted at once. Interruption is covered
 * too, with runs too long to finish by themselves.
 */
#include "core/monte_carlo/chunked_play.hpp"
#include "core/monte_carlo/proportion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

namespace {

using namespace tessaro::core;

TEST(WilsonInterval, MatchesPublishedValues) {
    struct Case {
        std::uint64_t successes, trials;
        double low, high;
    };
    // Four-digit values as statistics tables give them.
    for (const Case c : {Case{0, 10, 0.0, 0.2775}, Case{10, 10, 0.7225, 1.0}, Case{5, 10, 0.2366, 0.7634},
                         Case{1, 1, 0.2065, 1.0}}) {
        const auto [low, high] = wilson_interval(c.successes, c.trials);
        EXPECT_NEAR(low, c.low, 5e-5) << c.successes << " of " << c.trials;
        EXPECT_NEAR(high, c.high, 5e-5) << c.successes << " of " << c.trials;
    }
}

TEST(CentsTotal, StaysExactPastSixtyFourBitsAndBelowZero) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    CentsTotal up;
    // Four times the largest value is nearly 2^65, past even an unsigned 64-bit sum.
    for (int i = 0; i < 4; ++i) up.add(most);
    EXPECT_DOUBLE_EQ(up.value(), static_cast<double>(4.0L * static_cast<long double>(most)));

    CentsTotal mixed;
    mixed.add(5);
    mixed.add(-7);
    EXPECT_EQ(mixed.value(), -2.0);  // a small negative total keeps its low digits
    // The total goes from -2 to -2 - 3 * most, and merging the other total's 9 gives 7 - 3 * most.
    for (int i = 0; i < 3; ++i) mixed.add(-most);
    CentsTotal other;
    other.add(3 * 3);
    mixed.add(other);
    EXPECT_DOUBLE_EQ(mixed.value(), static_cast<double>(-3.0L * static_cast<long double>(most) + 7));
}

RunSettings defaults() { return {1, 100, 20, 100, 500, {1, 2, 3, 5, 8, 13, 21, 34}}; }

void expect_same(const LiveMonteCarloTally& a, const LiveMonteCarloTally& b) {
    EXPECT_EQ(a.runs, b.runs);
    EXPECT_EQ(a.by_reason, b.by_reason);
    EXPECT_EQ(a.by_outcome, b.by_outcome);
    EXPECT_EQ(a.recorded_as, b.recorded_as);
    // Means and deviations are compared for exact equality as well, so a merge whose last bit
    // depended on the order of the chunks would fail.
    EXPECT_EQ(a.mean_final_balance(), b.mean_final_balance());
    EXPECT_EQ(a.spins_sum, b.spins_sum);
    EXPECT_EQ(a.spins, b.spins);
    EXPECT_EQ(a.drawdown_cents, b.drawdown_cents);
    EXPECT_EQ(a.final_cents, b.final_cents);
    EXPECT_EQ(a.mean_staked(), b.mean_staked());
    EXPECT_EQ(a.final_balance_sd(), b.final_balance_sd());
}

TEST(PlayInChunks, GivesOneTallyWhateverTheThreads) {
    const LiveMonteCarlo simulation(defaults(), PairRules{Mode::ftw, false, default_pair});
    const auto never = [] { return false; };
    // One run, exactly one full chunk, and three chunks with a short fourth of 17 runs. The first
    // two also leave threads without a chunk.
    for (const std::uint64_t runs : {std::uint64_t{1}, runs_per_chunk, 3 * runs_per_chunk + 17}) {
        const LiveMonteCarloTally one = play_in_chunks(simulation, runs, 11, 1, never);
        EXPECT_EQ(one.runs, runs);
        for (const unsigned threads : {2u, 3u, 8u}) expect_same(play_in_chunks(simulation, runs, 11, threads, never), one);
    }
    // Each chunk draws from its own stream: the second chunk is not a replay of the first.
    const LiveMonteCarloTally first = play_in_chunks(simulation, runs_per_chunk, 11, 1, never);
    const LiveMonteCarloTally both = play_in_chunks(simulation, 2 * runs_per_chunk, 11, 1, never);
    EXPECT_NE(both.spins_sum, 2 * first.spins_sum);
}

TEST(PlayInChunks, StopsEveryWorkerWhenThePollSaysSo) {
    // One-cent stakes on a flat ladder between 0 and 10^9: each run lasts for hours.
    const LiveMonteCarlo simulation(RunSettings{0.01, 5e8, 5e8, 5e8, 500, std::vector<double>(60, 1.0)}, PairRules{});
    // A plain int is enough only while one thread at a time calls the poll. The final count of 2
    // shows that the poll is not asked again once it has said stop.
    int polls = 0;
    EXPECT_THROW(play_in_chunks(simulation, 4 * runs_per_chunk, 1, 4, [&] { return ++polls == 2; }), PlayInterrupted);
    EXPECT_EQ(polls, 2);
}

TEST(RunCounts, FoldsTheFlatCountsAndKeepsTheOverflowInTheMap) {
    RunCounts counts;
    std::map<std::int64_t, std::uint64_t> histogram{{-5, 1}};  // what earlier chunks left
    const std::uint64_t far = RunCounts::dense_bound + 9;
    // Offsets from a start of 100; the one past the bound goes straight to the map by its key.
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{3}, far, std::uint64_t{105}}) {
        counts.add(offset, 100 - static_cast<std::int64_t>(offset), histogram);
    }
    const auto key_of = [](std::uint64_t i) { return 100 - static_cast<std::int64_t>(i); };
    counts.fold_into(histogram, key_of);
    // Offset 3 was added twice, giving 97 a count of 2. Offset 105 has the key -5, so it joins the
    // entry already in the map instead of replacing it.
    const std::map<std::int64_t, std::uint64_t> once{
        {100, 1}, {97, 2}, {-5, 2}, {100 - static_cast<std::int64_t>(far), 1}};
    EXPECT_EQ(histogram, once);
    counts.fold_into(histogram, key_of);  // folded counts start again from zero
    EXPECT_EQ(histogram, once);
    counts.add(3, 97, histogram);
    counts.fold_into(histogram, key_of);
    EXPECT_EQ(histogram.at(97), 3u);
}

}  // namespace
