#include "core/exact/batch.hpp"
#include "core/parallel/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace tessaro::core;

const auto never = [] { return false; };

ExactSolve solve_of(double base_unit, double balance, double goal, double loss_limit) {
    return {RunSettings{base_unit, balance, goal, loss_limit, 500, {1, 2, 3, 5, 8, 13, 21, 34}}, {}};
}

void expect_same(const ExactOdds& a, const ExactOdds& b) {
    EXPECT_EQ(a.by_reason, b.by_reason);
    EXPECT_EQ(a.by_outcome, b.by_outcome);
    EXPECT_EQ(a.mean_final_balance, b.mean_final_balance);
    EXPECT_EQ(a.mean_staked, b.mean_staked);
    EXPECT_EQ(a.states, b.states);
    EXPECT_EQ(a.final_balance, b.final_balance);
}

// Answers in the order of the settings, each what exact_odds gives alone,
// refusals as their text, whatever the threads.
TEST(ExactOddsMany, AnswersEachSolveAsASingleSolveWould) {
    const std::vector<ExactSolve> solves{solve_of(1, 100, 20, 100), solve_of(0, 100, 20, 100),
                                         solve_of(0.5, 60, 10, 60), solve_of(0.01, 10'000, 1000, 10'000),
                                         solve_of(0.25, 30, 5, 20)};
    for (const unsigned threads : {1u, 3u, 8u}) {
        const std::vector<ExactAnswer> answers = exact_odds_many(solves, threads, never);
        ASSERT_EQ(answers.size(), solves.size());
        for (std::size_t i = 0; i < solves.size(); ++i) {
            try {
                const ExactOdds alone = exact_odds(solves[i].settings, solves[i].options);
                ASSERT_TRUE(answers[i].odds) << i;
                expect_same(*answers[i].odds, alone);
            } catch (const std::logic_error& refused) {  // invalid_argument or length_error
                EXPECT_FALSE(answers[i].odds) << i;
                EXPECT_EQ(answers[i].refusal, refused.what()) << i;
            }
        }
    }
}

TEST(ExactOddsMany, TrimsEachAnswerOnItsWorkerAndStopsWhenThePollSaysSo) {
    const std::vector<ExactSolve> solves(4, solve_of(1, 100, 20, 100));
    const auto answers = exact_odds_many(solves, 2, never, [](std::size_t, ExactOdds& odds) { odds.final_balance = {}; });
    for (const ExactAnswer& answer : answers) EXPECT_TRUE(answer.odds && answer.odds->final_balance.empty());

    // Billions of states: many seconds of solving, each.
    ExactSolve long_solve = solve_of(0.01, 1000, 200, 1000);
    long_solve.options.state_cap = 1e15;
    int polls = 0;
    EXPECT_THROW(exact_odds_many(std::vector<ExactSolve>(3, long_solve), 3, [&] { return ++polls == 2; }),
                 SolveInterrupted);
    EXPECT_EQ(polls, 2);
}

// A failure of one piece stops the others and is thrown once all have ended.
TEST(RunOnWorkers, ThrowsTheFailureOfAPieceAfterStoppingTheRest) {
    std::atomic<int> started{0};
    const auto work = [&](std::uint64_t piece, unsigned, const std::atomic<bool>& stop) {
        ++started;
        if (piece == 0) throw std::runtime_error("piece 0 failed");
        while (!stop.load()) std::this_thread::yield();  // a long piece that watches the flag
    };
    EXPECT_THROW(run_on_workers(1000, 4, work, never), std::runtime_error);
    EXPECT_LE(started.load(), 4);  // each worker ends with the piece it had: none takes another
    EXPECT_EQ(worker_count(0, 8), 1u);
    EXPECT_EQ(worker_count(3, 8), 3u);
    EXPECT_EQ(worker_count(30, 0), 1u);
}

}  // namespace
