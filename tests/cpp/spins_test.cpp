/*
 * Checks the random numbers behind the spins, from the raw generator up to streams shared between
 * threads. Known outputs and a known jump state pin the generator itself. draw_number is tested
 * both with the real generator, for an even spread, and with scripted words, for its rejection
 * rule. SharedGenerator must be seeded before it hands out streams, and successive streams lie one
 * jump apart.
 */
#include "core/spins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using tessaro::core::SharedGenerator;
using tessaro::core::Xoshiro256pp;

// The first output can be worked by hand: rotl(1 + 4, 23) + 1 = 5 * 2^23 + 1 = 41943041.
TEST(Xoshiro256pp, MatchesTheReferenceOutputs) {
    Xoshiro256pp generator = Xoshiro256pp::from_state({1, 2, 3, 4});
    EXPECT_EQ(generator.next(), 41943041u);
    EXPECT_EQ(generator.next(), 58720359u);
    EXPECT_EQ(generator.next(), 3588806011781223u);
    EXPECT_EQ(generator.next(), 3591011842654386u);
}

// The expected state is the transition matrix raised to 2^128 applied to
// {1, 2, 3, 4}, computed over GF(2) without the jump polynomial.
TEST(Xoshiro256pp, JumpAdvancesByTwoToThe128) {
    Xoshiro256pp generator = Xoshiro256pp::from_state({1, 2, 3, 4});
    generator.jump();
    const Xoshiro256pp::State expected = {0x8c7a153956b5f3d1, 0x701f1a713401d85e, 0x6527f66a65469085,
                                          0x8386b786c4408050};
    EXPECT_EQ(generator.state(), expected);
}

TEST(DrawNumber, IsUniformOverTheWheel) {
    // The fixed seed makes the statistic the same on each run, so the test cannot fail by chance
    // now and then.
    Xoshiro256pp generator = Xoshiro256pp::from_seed(20260307);
    std::array<long, tessaro::core::wheel_size> counts{};
    constexpr long draws = 1'000'000;
    for (long i = 0; i < draws; ++i) {
        const int number = tessaro::core::draw_number(generator);
        // The range is asserted before the number is used as an index into counts.
        ASSERT_GE(number, 0);
        ASSERT_LT(number, tessaro::core::wheel_size);
        ++counts[static_cast<std::size_t>(number)];
    }
    const double expected = static_cast<double>(draws) / tessaro::core::wheel_size;
    double chi_square = 0;
    for (long count : counts) chi_square += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chi_square, 67.99);  // 36 degrees of freedom, p = 0.001
}

// Feeds draw_number chosen 64-bit values.
struct ScriptedWords {
    // draw_number needs no more of its generator than next(), so this can stand in for one. at()
    // throws if more words are drawn than were given.
    std::vector<std::uint64_t> words;
    std::size_t next_word = 0;
    std::uint64_t next() { return words.at(next_word++); }
};

TEST(DrawNumber, RedrawsTheFewValuesThatWouldBias) {
    // High half 0 gives a low half of 0 < 2^32 mod 37: rejected. High half
    // 2^32 - 1 gives 36, the largest number.
    ScriptedWords words{{0, 0xffffffff00000000u}};
    EXPECT_EQ(tessaro::core::draw_number(words), 36);
    EXPECT_EQ(words.next_word, 2u);

    // 0x80000000 * 37 is 18.5 * 2^32: the high half is 18 and the low half 2^31, far above the
    // rejection bound of 7, so one word is enough. The value is widened to 64 bits before the
    // shift, since shifting a 32-bit one by 32 is undefined.
    ScriptedWords accepted{{std::uint64_t{0x80000000} << 32}};
    EXPECT_EQ(tessaro::core::draw_number(accepted), 18);
    EXPECT_EQ(accepted.next_word, 1u);
}

TEST(SharedGenerator, GivesNoStreamUntilSeeded) {
    SharedGenerator shared;
    EXPECT_FALSE(shared.seeded());
    EXPECT_FALSE(shared.take_stream().has_value());
    shared.reseed({1, 2, 3, 4});
    EXPECT_TRUE(shared.take_stream().has_value());
    // A forked child inherits a copy of the state and would repeat its parent's streams, so after
    // this call no stream is given.
    shared.forget_after_fork();
    EXPECT_FALSE(shared.take_stream().has_value());
}

TEST(SharedGenerator, StreamsFollowOneAnotherByJumps) {
    SharedGenerator shared;
    shared.reseed({5, 6, 7, 8});
    Xoshiro256pp first = *shared.take_stream();
    Xoshiro256pp second = *shared.take_stream();
    Xoshiro256pp expected = first;
    expected.jump();
    // The states are compared before next() is called, because next() moves them on.
    EXPECT_EQ(second.state(), expected.state());
    EXPECT_NE(first.next(), second.next());
}

TEST(SharedGenerator, ThreadsTakingStreamsAtOnceEachGetADifferentOne) {
    SharedGenerator shared;
    shared.reseed({9, 10, 11, 12});
    constexpr int threads = 8;
    constexpr int per_thread = 400;
    // Sized before the threads start, so the outer vector does not move while they run, and a
    // thread appends to its own element without a lock.
    std::vector<std::vector<Xoshiro256pp::State>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&shared, &taken, t] {
            auto& mine = taken[static_cast<std::size_t>(t)];
            for (int i = 0; i < per_thread; ++i) mine.push_back(shared.take_stream()->state());
        });
    }
    for (std::thread& worker : workers) worker.join();

    // Exactly the first threads * per_thread jump points, none twice, none skipped.
    SharedGenerator sequential;
    sequential.reseed({9, 10, 11, 12});
    std::vector<Xoshiro256pp::State> expected;
    for (int i = 0; i < threads * per_thread; ++i) expected.push_back(sequential.take_stream()->state());
    std::vector<Xoshiro256pp::State> all;
    for (const auto& states : taken) all.insert(all.end(), states.begin(), states.end());
    // The order in which threads get their streams is arbitrary, so both lists of 3200 states are
    // sorted before they are compared.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace
