// Many exact solves at once, shared out among worker threads
// (core/parallel/worker_pool.hpp): every search over settings is that many
// independent solves. Each answer stands at the place of its settings and
// is what exact_odds() gives for them alone, whatever the number of threads.
#pragma once

#include "core/exact/limits.hpp"
#include "core/exact/odds.hpp"
#include "core/rules/live_rules.hpp"
#include "core/parallel/worker_pool.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::core {

// One solve: the arguments of exact_odds().
struct ExactSolve {
    RunSettings settings;
    ExactOptions options;
};

// The odds, or why exact_odds() refused the settings (the text of its
// std::invalid_argument or std::length_error, StateSpaceTooLarge among them).
struct ExactAnswer {
    std::optional<ExactOdds> odds;
    std::string refusal;
};

struct KeepWholeAnswer {
    void operator()(std::size_t, ExactOdds&) const noexcept {}
};

struct IgnoreFinished {
    void operator()(std::size_t) const noexcept {}
};

// The answers to `solves` into `answers` (as many), from `threads` workers
// (at least one). `poll()` runs on the calling thread every poll_interval;
// when it answers true the solves stop and this throws SolveInterrupted.
// `trim(index, odds)` runs on the worker as each solve ends, so that a caller
// keeping only some figures of many solves can drop the rest at once;
// `finished(index)` runs there once that answer is complete, so that a
// poll may take it up before the others end. Any other failure of a solve
// (std::bad_alloc, a broken invariant) stops them all and is thrown.
template <class Poll, class Trim = KeepWholeAnswer, class Finished = IgnoreFinished>
void exact_odds_many_into(std::span<const ExactSolve> solves, std::span<ExactAnswer> answers, unsigned threads,
                          Poll&& poll, Trim&& trim = {}, Finished&& finished = {}) {
    // Several solves at once take a thread each for their distributions too.
    const bool together = worker_count(solves.size(), threads) > 1;
    const bool solved = run_on_workers(
        solves.size(), threads,
        [&](std::uint64_t i, unsigned, const std::atomic<bool>& stop) {
            const ExactSolve& solve = solves[i];
            ExactAnswer& answer = answers[i];
            try {
                ExactOptions options = solve.options;
                if (together) options.threads = 1;
                answer.odds = exact_odds(solve.settings, options, [&stop] { return stop.load(std::memory_order_relaxed); });
                trim(static_cast<std::size_t>(i), *answer.odds);
            } catch (const std::invalid_argument& e) {
                answer.refusal = e.what();
            } catch (const std::length_error& e) {  // StateSpaceTooLarge among them
                answer.refusal = e.what();
            } catch (const SolveInterrupted&) {
                return;  // stopped with the others
            }
            finished(static_cast<std::size_t>(i));
        },
        poll);
    if (!solved) throw SolveInterrupted{};
}

// The same, the answers returned in the order of `solves`.
template <class Poll, class Trim = KeepWholeAnswer>
std::vector<ExactAnswer> exact_odds_many(std::span<const ExactSolve> solves, unsigned threads, Poll&& poll,
                                         Trim&& trim = {}) {
    std::vector<ExactAnswer> answers(solves.size());
    exact_odds_many_into(solves, std::span<ExactAnswer>(answers), threads, poll, trim);
    return answers;
}

}  // namespace tessaro::core
