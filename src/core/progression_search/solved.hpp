// The progressions a search has solved: each run (ProgressionSpace::key)
// solved once, on every worker, within a budget of solves; which of two is
// better; and the front of goal chance against mean final balance.
#pragma once

#include "core/exact/batch.hpp"
#include "core/progression_search/space.hpp"
#include "core/rules/live_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaro::core {

// A progression with its exact figures, as exact_odds gives them for it.
struct SolvedProgression {
    Progression progression;
    double goal = 0;                // the chance of reaching the goal
    double mean_final_balance = 0;
};

// `progression` with the figures `odds` gives for it.
inline SolvedProgression solved_progression(Progression progression, const ExactOdds& odds) {
    return {std::move(progression), odds.by_reason[static_cast<std::size_t>(StopReason::goal)],
            odds.mean_final_balance};
}

// The higher goal chance, then the higher mean final balance, then the
// shorter progression, then the first in lexicographic order: a total order,
// so that a search's answer does not hang on the order it met them in.
inline bool better(const SolvedProgression& a, const SolvedProgression& b) {
    if (a.goal != b.goal) return a.goal > b.goal;
    if (a.mean_final_balance != b.mean_final_balance) return a.mean_final_balance > b.mean_final_balance;
    if (a.progression.size() != b.progression.size()) return a.progression.size() < b.progression.size();
    return a.progression < b.progression;
}

// Means closer than this are the same money.
inline constexpr double same_money = 1e-9;

// The progressions of `solved` that reach the goal at all and that no other
// beats on both counts (goal chance, mean final balance), from the highest
// goal chance down: each further one ends higher on average (by more than
// same_money) and reaches the goal less often.
inline std::vector<SolvedProgression> non_dominated(std::vector<SolvedProgression> solved) {
    std::sort(solved.begin(), solved.end(), better);
    std::vector<SolvedProgression> front;
    double highest_mean = -std::numeric_limits<double>::infinity();
    for (SolvedProgression& s : solved) {
        if (s.goal > 0 && s.mean_final_balance > highest_mean + same_money) {
            highest_mean = s.mean_final_balance;
            front.push_back(std::move(s));
        }
    }
    return front;
}

class SolvedSet {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // Solves `settings` with each progression in its place, each refused
    // above `state_cap` states, on `threads` workers, at most `budget` in all.
    SolvedSet(const RunSettings& settings, const ProgressionSpace& space, double state_cap, unsigned threads,
              std::uint64_t budget)
        : settings_(settings), space_(space), state_cap_(state_cap), threads_(threads), budget_(budget),
          limit_(budget) {}

    // Solves stop at `most` in all (within the budget) until this is asked again.
    void limit_to(std::uint64_t most) noexcept { limit_ = std::min(most, budget_); }

    // For each of the canonical `candidates`, the index of its solve
    // (operator[]), or `none` when the solver refused it or the budget ran out
    // before it. Those not met before are solved together, in their order
    // as far as the budget goes. `poll` as for exact_odds_many.
    template <class Poll>
    std::vector<std::size_t> solve(std::span<const Progression> candidates, Poll&& poll) {
        std::vector<std::string> names;
        names.reserve(candidates.size());
        std::vector<ExactSolve> solves;
        std::vector<std::string> new_names;
        std::vector<const Progression*> new_progressions;
        for (const Progression& p : candidates) {
            names.push_back(space_.key(p));
            if (index_.contains(names.back())) continue;
            if (tried_ + solves.size() >= limit_) continue;
            index_.emplace(names.back(), pending);
            solves.push_back({with_progression(settings_, p), state_cap_, false});
            new_names.push_back(names.back());
            new_progressions.push_back(&p);
        }
        if (!solves.empty()) {
            std::vector<ExactAnswer> answers;
            try {
                answers = exact_odds_many(std::span<const ExactSolve>(solves), threads_, poll,
                                          [](std::size_t, ExactOdds& odds) { odds.final_balance = {}; });
            } catch (...) {
                for (const std::string& name : new_names) index_.erase(name);
                throw;
            }
            tried_ += solves.size();
            for (std::size_t i = 0; i < answers.size(); ++i) {
                std::size_t& at = index_[new_names[i]];
                if (!answers[i].odds) {
                    at = none;
                    if (first_refusal_.empty()) first_refusal_ = answers[i].refusal;
                    continue;
                }
                at = solved_.size();
                solved_.push_back(solved_progression(*new_progressions[i], *answers[i].odds));
            }
        }
        std::vector<std::size_t> at(candidates.size(), none);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (const auto found = index_.find(names[i]); found != index_.end()) at[i] = found->second;
        }
        return at;
    }

    const SolvedProgression& operator[](std::size_t i) const { return solved_[i]; }
    const std::vector<SolvedProgression>& all() const noexcept { return solved_; }
    std::uint64_t evaluated() const noexcept { return solved_.size(); }
    // Solves put to the solver, the refused ones too: what the budget counts.
    std::uint64_t tried() const noexcept { return tried_; }
    // Whether the solves reached the limit (the budget, unless limit_to).
    bool spent() const noexcept { return tried_ >= limit_; }
    bool refused_any() const noexcept { return !first_refusal_.empty(); }
    const std::string& first_refusal() const noexcept { return first_refusal_; }

    // The index of the best solved so far (`none` before any).
    std::size_t best() const {
        std::size_t best = none;
        for (std::size_t i = 0; i < solved_.size(); ++i) {
            if (best == none || core::better(solved_[i], solved_[best])) best = i;
        }
        return best;
    }

private:
    static constexpr std::size_t pending = none - 1;

    const RunSettings& settings_;
    const ProgressionSpace& space_;
    double state_cap_;
    unsigned threads_;
    std::uint64_t budget_;
    std::uint64_t limit_;
    std::uint64_t tried_ = 0;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<SolvedProgression> solved_;
    std::string first_refusal_;
};

}  // namespace tessaro::core
