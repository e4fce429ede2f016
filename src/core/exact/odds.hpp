// The exact outcome of a live run that bets every pass on a fair wheel: the
// result, its totals summed from the solver's chains (ExactSolver::solve) and
// exact_odds(). The folder builds up in this order:
//
//   compensated_sum.hpp  sums whose error stays near one rounding
//   limits.hpp           the options of a solve, the caps on states, memory and work, and an interrupted solve
//   shape.hpp            the states below a peak, in shortfall coordinates, explored once
//   solver.hpp           the solver: chains by peak, their excursions, the count of their states
//   highest_step.hpp     the banded solve of the ladder's highest step
//   risk.hpp             the distributions of the run's length and lowest balance, on several threads
//   odds.hpp             the result, its totals and exact_odds()
//   batch.hpp            many solves at once on the worker pool
//
// Callers include this header, which brings the solver whole, or batch.hpp.
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/highest_step.hpp"
#include "core/exact/limits.hpp"
#include "core/exact/risk.hpp"
#include "core/exact/solver.hpp"
#include "core/rules/live_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds {
    std::array<double, stop_reason_count> by_reason{};
    std::array<double, outcome_count> by_outcome{};
    // Each way of stopping by the label the host records for it.
    std::array<std::array<double, outcome_count>, stop_reason_count> recorded_as{};
    double mean_final_balance = 0;
    double mean_spins = 0;
    double mean_staked = 0;  // money placed on the table over a run
    double final_balance_sd = 0;
    std::optional<double> mean_final_balance_missed;  // over the runs that stop short of the goal, if any
    std::uint64_t states = 0;                             // reachable states solved
    std::vector<std::pair<double, double>> final_balance;  // (balance, probability), balance ascending
    // The run's length and its lowest balance after a result (the start
    // counts), ascending, with their probabilities (see risk.hpp); nothing
    // when not asked for or over the budget, which the flags tell.
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins;
    std::optional<std::vector<std::pair<double, double>>> lowest_balance;
    bool spins_over_budget = false;
    bool lowest_balance_over_budget = false;
};

// Probability by final balance in cents: a flat array over the balances a
// run can end on when they are not too many, else a hash map, in order when
// read.
class FinalBalances {
public:
    FinalBalances(std::int64_t lowest, std::int64_t highest, std::int64_t lattice)
        : lowest_(lowest), lattice_(lattice) {
        const std::int64_t slots = (highest - lowest) / lattice + 1;
        if (slots > 0 && slots <= most_flat) flat_.resize(static_cast<std::size_t>(slots));
    }
    void add(std::int64_t cents, double p) {
        const std::int64_t slot = (cents - lowest_) / lattice_;
        if (!flat_.empty() && cents >= lowest_ && slot < static_cast<std::int64_t>(flat_.size()) &&
            (cents - lowest_) % lattice_ == 0) {
            flat_[static_cast<std::size_t>(slot)].add(p);
        } else {
            sparse_[cents].add(p);
        }
    }
    template <class Visit>
    void ascending(Visit&& visit) const {
        std::vector<std::pair<std::int64_t, double>> sparse;
        sparse.reserve(sparse_.size());
        for (const auto& [cents, p] : sparse_) sparse.emplace_back(cents, p.value());
        std::sort(sparse.begin(), sparse.end());
        auto next = sparse.begin();
        for (std::size_t slot = 0; slot <= flat_.size(); ++slot) {
            const std::int64_t flat_cents =
                slot < flat_.size() ? lowest_ + static_cast<std::int64_t>(slot) * lattice_ : INT64_MAX;
            for (; next != sparse.end() && next->first < flat_cents; ++next) visit(next->first, next->second);
            if (slot < flat_.size() && flat_[slot].value() != 0) visit(flat_cents, flat_[slot].value());
        }
    }

private:
    static constexpr std::int64_t most_flat = 1 << 20;
    std::int64_t lowest_, lattice_;
    std::vector<CompensatedSum> flat_;
    std::unordered_map<std::int64_t, CompensatedSum> sparse_;
};

inline ExactOdds ExactSolver::solve(bool keep_chain_shapes) {
    FinalBalances finals(lowest_cents_, goal_cents_ + (static_cast<std::int64_t>(ring_slots_) + 1) * lattice_,
                         lattice_);
    std::array<std::array<CompensatedSum, outcome_count>, stop_reason_count> recorded;
    CompensatedSum spins, staked, missed, missed_money;
    ExactOdds odds;
    Scratch w;
    w.check = [this] { check_interrupt(); };
    chains_.clear();
    own_shapes_.clear();
    // A chain explored at its own peak is kept for the distributions only
    // when asked for; otherwise each lives while its chain is solved.
    std::unique_ptr<const ShortfallShape> own;
    const auto shape_of = [&](std::int64_t peak) -> const ShortfallShape* {
        if (!shape_.fragile()) return &shape_;
        if (own && keep_chain_shapes) own_shapes_.push_back(std::move(own));
        own = std::make_unique<const ShortfallShape>(shape_explored_at(peak));
        return own.get();
    };
    play_chains(
        no_dip, true, w, shape_of,
        [&](const Chain& chain, const Excursion& excursion, double scale) {
            odds.states += chain.held;
            spins.add(scale * excursion.spins.value());
            staked.add(scale * excursion.staked.value());
            chains_.push_back(chain);
            if (chain.shape != &shape_ && !keep_chain_shapes) chains_.back().shape = nullptr;
        },
        [&](const Exit& exit, double mass) {
            const double balance = dollars(exit.cents);
            const StopReason reason = exit.reason;
            recorded[static_cast<std::size_t>(reason)][static_cast<std::size_t>(rules_.outcome(balance))].add(mass);
            finals.add(exit.cents, mass);
            if (reason != StopReason::goal) {
                missed.add(mass);
                missed_money.add(mass * balance);
            }
        });
    if (own && keep_chain_shapes) own_shapes_.push_back(std::move(own));
    for (std::size_t r = 0; r < stop_reason_count; ++r) {
        for (std::size_t o = 0; o < outcome_count; ++o) odds.recorded_as[r][o] = recorded[r][o].value();
    }
    // Each way of stopping and each label as the sum of its cells.
    for (std::size_t r = 0; r < stop_reason_count; ++r) {
        CompensatedSum reason;
        for (std::size_t o = 0; o < outcome_count; ++o) reason.add(odds.recorded_as[r][o]);
        odds.by_reason[r] = reason.value();
    }
    for (std::size_t o = 0; o < outcome_count; ++o) {
        CompensatedSum label;
        for (std::size_t r = 0; r < stop_reason_count; ++r) label.add(odds.recorded_as[r][o]);
        odds.by_outcome[o] = label.value();
    }
    odds.mean_spins = mean_spins_ = spins.value();
    CompensatedSum mean;
    finals.ascending([&](std::int64_t c, double p) {
        odds.final_balance.emplace_back(dollars(c), p);
        mean.add(p * dollars(c));
    });
    odds.mean_final_balance = mean.value();
    CompensatedSum variance;
    for (const auto& [balance, p] : odds.final_balance) {
        variance.add(p * (balance - odds.mean_final_balance) * (balance - odds.mean_final_balance));
    }
    odds.final_balance_sd = std::sqrt(std::max(variance.value(), 0.0));
    odds.mean_staked = staked.value();
    if (missed.value() > 0) odds.mean_final_balance_missed = missed_money.value() / missed.value();
    return odds;
}

// Throws std::invalid_argument for settings a run cannot be played with and
// StateSpaceTooLarge above `options.state_cap`. With `options.distributions`,
// the run's length and lowest balance too, each unless its work or memory
// would pass the budget. `interrupted` as for the ExactSolver's constructor.
inline ExactOdds exact_odds(const RunSettings& settings, const ExactOptions& options = {},
                            std::function<bool()> interrupted = {}) {
    if (const auto problem = settings_problem(settings)) throw std::invalid_argument(*problem);
    ExactSolver solver(settings, options.state_cap, default_shape_cap, std::move(interrupted));
    // A chain's own shape costs about 80 bytes a state.
    const bool keep = options.distributions && solver.state_space() * 80 <= options.distribution_memory;
    ExactOdds odds = solver.solve(keep);
    if (options.distributions) {
        odds.spins = solver.spins_distribution(options);
        odds.spins_over_budget = !odds.spins;
        odds.lowest_balance = solver.lowest_balance_distribution(options);
        odds.lowest_balance_over_budget = !odds.lowest_balance;
    }
    return odds;
}

}  // namespace tessaro::core
