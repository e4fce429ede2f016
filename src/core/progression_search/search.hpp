// The progression to type into the form: the one of a space of progressions
// (1 to max_length whole multipliers from 1 to `largest`) with the highest
// exact goal chance, found by exact solves on every core. The folder:
//   space.hpp    the space, which of its progressions run alike (their
//                canonical form and key), its tree of prefixes, and the
//                neighbours of a progression;
//   solved.hpp   the progressions solved, each run once within a budget of
//                solves, which of two is better, and the front of goal chance
//                against mean final balance;
//   search.hpp   the search itself (below), beside the default ladder and the
//                best chance any one-bet-per-spin system has.
//
// The search. When every run of the space stops before its first bet (the
// goal line already reached, or the smallest first stake refused by the loss
// floor or the table), (1) is the space's optimum and the only solve. A space
// no larger than the budget is solved whole, every run of it once: its answer
// is the space's optimum. A larger one is searched in two phases. First every
// progression of the space's tree of prefixes down to the deepest level whose
// progressions fit into a quarter of the budget (on a grid of values when
// `largest` is above every_value_up_to): that much of the space is solved
// whole. Then, from those in order of their goal chance, local searches: each
// moves to the best of the current progression's neighbours (one entry
// changed, taken out or put in; all of them solved at once) while that one is
// better, and ends at a local optimum. A start on the path of an earlier local
// search is skipped, since it ends where that one did.
//
// Above every_value_up_to values, one step of a multiplier moves a stake by
// little and a local search climbs slowly, so the two phases first run with a
// quarter of the budget on the space's coarse lattice (ProgressionSpace::
// coarse_step: at base unit 0.1 and `largest` 500, the multiples of 10, which
// stake what 1 to 50 stake at base unit 1), then with the rest on every
// value, their local searches starting from the best solved in both.
//
// The answer is the best progression solved, the restarts that ended there
// are counted, and the work stops where the budget does. Every figure
// reported is the solver's own for the progression reported.
#pragma once

#include "core/best_play/solver.hpp"
#include "core/exact/batch.hpp"
#include "core/exact/limits.hpp"
#include "core/progression_search/solved.hpp"
#include "core/progression_search/space.hpp"
#include "core/rules/live_rules.hpp"
#include "core/parallel/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessaro::core {

// Solves a search may make by default: a few seconds at the form's defaults
// on a few cores.
inline constexpr std::uint64_t default_progression_budget = 50'000;
// About 250 bytes are held for each solve: half a gigabyte at the most.
inline constexpr std::uint64_t most_progression_budget = 2'000'000;

struct ProgressionSearchOptions {
    std::size_t max_length = 8;
    Multiplier largest = 50;
    unsigned threads = 1;
    double state_cap = default_state_cap;
    std::uint64_t budget = default_progression_budget;
};

struct ProgressionSearchResult {
    SolvedProgression best;
    std::optional<SolvedProgression> default_ladder;  // none when the solver refuses it
    std::optional<double> best_possible;              // none when that solver refuses the settings
    double chip = 0;                                   // what best_possible stakes whole numbers of
    std::vector<SolvedProgression> front;             // see non_dominated
    std::uint64_t evaluated = 0;                       // progressions of the space solved
    bool exhaustive = false;                           // every run of the space solved: best is its optimum
    std::uint64_t local_searches = 0;
    std::uint64_t local_searches_at_best = 0;  // of them, those that ended at the best
};

// The chip in which every stake of every progression of whole multipliers is
// a whole number of chips: the base unit when it is whole cents (each stake
// is then that many cents times the multiplier), else one cent.
inline double chip_of_whole_multipliers(double base_unit) {
    return best_play_detail::whole_cents(base_unit) ? round2(base_unit) : 0.01;
}

namespace progression_search_detail {

// Calls `poll` at most every poll_interval; SolveInterrupted when it answers true.
template <class Poll>
class PollEvery {
public:
    explicit PollEvery(Poll& poll) : poll_(poll), last_(std::chrono::steady_clock::now()) {}
    void operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < poll_interval) return;
        last_ = now;
        if (poll_()) throw SolveInterrupted{};
    }

private:
    Poll& poll_;
    std::chrono::steady_clock::time_point last_;
};

// The best chance of any one-bet-per-spin system, on a thread of its own
// while the search runs; stopped when this goes out of scope.
class BestPossibleAside {
public:
    explicit BestPossibleAside(const RunSettings& s) {
        // The amounts as the run rounds them at its start, so that the run is one
        // of the systems this bounds.
        BestPlaySettings settings;
        settings.balance = round2(s.balance);
        settings.goal = round2(s.goal);
        settings.loss_limit = round2(s.loss_limit);
        settings.chip = chip_of_whole_multipliers(s.base_unit);
        settings.table_max.fill(s.table_max);
        settings.wheel = s.wheel;
        thread_ = std::jthread([this, settings] {
            try {
                BestPlaySolver solver(settings);
                solver.set_interrupt([this] { return stop_.load(std::memory_order_relaxed); });
                goal_ = solver.solve().goal;
            } catch (const std::invalid_argument&) {
            } catch (const std::length_error&) {  // too many balances for it: no figure
            } catch (const SolveInterrupted&) {
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    BestPossibleAside(const BestPossibleAside&) = delete;
    BestPossibleAside& operator=(const BestPossibleAside&) = delete;
    ~BestPossibleAside() { stop_ = true; }  // then the thread is joined

    std::optional<double> result() {
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return goal_;
    }

private:
    std::atomic<bool> stop_{false};
    std::optional<double> goal_;
    std::exception_ptr failure_;
    std::jthread thread_;  // last: it starts once the rest is made and is joined first
};

// The progressions of a tree walk, solved a chunk at a time.
inline constexpr std::size_t chunk = 4096;

}  // namespace progression_search_detail

// Throws std::invalid_argument for settings a run cannot be played with and
// when no progression of the space can be solved (each refused above
// state_cap), SolveInterrupted when `poll()` (asked on the calling thread
// every poll_interval) answers true.
template <class Poll>
ProgressionSearchResult best_progression(const RunSettings& settings, const ProgressionSearchOptions& options,
                                         Poll&& poll) {
    using namespace progression_search_detail;
    if (const auto problem = settings_problem(settings)) throw std::invalid_argument(*problem);
    if (options.max_length < 1 || options.max_length > longest_progression || options.largest < 1 ||
        options.largest > largest_multiplier || options.budget < 1) {
        throw std::invalid_argument("the space or the budget of the progression search is out of its range");
    }
    BestPossibleAside best_possible(settings);
    PollEvery<Poll> every(poll);
    const ProgressionSpace space(settings, options.max_length, options.largest);
    SolvedSet solved(settings, space, options.state_cap, options.threads, options.budget);
    ProgressionSearchResult result;

    {
        RunSettings default_settings = settings;
        default_settings.progression = default_multipliers();
        const std::vector<ExactSolve> default_solve{{default_settings, options.state_cap, false}};
        const auto answer = exact_odds_many(std::span<const ExactSolve>(default_solve), 1, poll);
        if (answer[0].odds) {
            result.default_ladder = solved_progression(
                Progression(default_progression.begin(), default_progression.end()), *answer[0].odds);
        }
    }

    // Solves the progressions `walk` visits, a chunk at a time, within the budget.
    const auto solve_walk = [&](std::size_t depth, const std::vector<Multiplier>& values) {
        std::vector<Progression> pending;
        const auto flush = [&] {
            solved.solve(pending, poll);
            pending.clear();
        };
        space.each_in_tree(depth, values, [&](const Progression& p) {
            every();
            pending.push_back(space.canonical(p));
            if (pending.size() == chunk) flush();
            return !solved.spent();
        });
        flush();
    };

    // Local searches on the lattice of `step` from the progressions solved
    // so far, the best first, until the solves reach their limit.
    std::vector<std::string> ends;
    const auto local_searches = [&](Multiplier step) {
        std::vector<std::size_t> starts(solved.all().size());
        for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = i;
        std::sort(starts.begin(), starts.end(),
                  [&](std::size_t a, std::size_t b) { return better(solved[a], solved[b]); });
        std::unordered_set<std::string> on_a_path;
        for (const std::size_t start : starts) {
            if (solved.spent()) break;
            std::string name = space.key(solved[start].progression);
            if (on_a_path.contains(name)) continue;
            on_a_path.insert(std::move(name));
            std::size_t current = start;
            for (;;) {
                every();
                const std::vector<Progression> around = space.neighbours(solved[current].progression, step);
                const std::vector<std::size_t> at = solved.solve(around, poll);
                std::size_t next = current;
                for (const std::size_t i : at) {
                    if (i != SolvedSet::none && better(solved[i], solved[next])) next = i;
                }
                if (next == current) break;
                current = next;
                on_a_path.insert(space.key(solved[current].progression));
            }
            // A local search the budget cut short is no restart that ended anywhere.
            if (solved.spent()) break;
            ++result.local_searches;
            ends.push_back(space.key(solved[current].progression));
        }
    };
    // The tree of the lattice of `step` to the deepest level that fits into a
    // quarter of `limit` solves, then local searches on it up to `limit`.
    const auto search_lattice = [&](Multiplier step, std::uint64_t limit) {
        solved.limit_to(limit);
        const std::vector<Multiplier> grid = space.values_near(0, step);
        std::size_t depth = 1;
        while (depth < options.max_length &&
               space.tree_size(depth + 1, grid) <= static_cast<double>(limit - solved.tried()) / 4) {
            ++depth;
        }
        solve_walk(depth, grid);
        local_searches(step);
    };

    if (space.stops_before_any_bet()) {
        const Progression smallest{1};
        solved.solve(std::span<const Progression>(&smallest, 1), poll);
        result.exhaustive = !solved.refused_any();
    } else if (space.size() <= static_cast<double>(options.budget)) {
        solve_walk(options.max_length, space.every_value());
        result.exhaustive = !solved.refused_any();
    } else {
        // A quarter of the budget on the coarse lattice first, then the rest
        // on every value, whose local searches start from the best of both.
        if (const Multiplier coarse = space.coarse_step(); coarse > 1) search_lattice(coarse, options.budget / 4);
        search_lattice(1, options.budget);
        const std::size_t best = solved.best();
        if (best != SolvedSet::none) {
            const std::string best_name = space.key(solved[best].progression);
            result.local_searches_at_best =
                static_cast<std::uint64_t>(std::count(ends.begin(), ends.end(), best_name));
        }
    }

    const std::size_t best = solved.best();
    if (best == SolvedSet::none) {
        throw std::invalid_argument("no progression of the space could be solved: " + solved.first_refusal());
    }
    result.best = solved[best];
    result.front = non_dominated(solved.all());
    result.evaluated = solved.evaluated();
    result.best_possible = best_possible.result();
    result.chip = chip_of_whole_multipliers(settings.base_unit);
    return result;
}

}  // namespace tessaro::core
