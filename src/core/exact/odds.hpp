// The exact outcome of a live run that bets every pass on a fair wheel: the
// result, its totals summed from the solver's chains (ExactSolver::solve) and
// exact_odds(). The folder builds up in this order:
//
//   compensated_sum.hpp  sums whose error stays near one rounding
//   limits.hpp           the caps on states, cells and work, and an interrupted solve
//   solver.hpp           the solver: chains by peak, their excursions, one pass
//   highest_step.hpp     the banded solve of the ladder's highest step
//   risk.hpp             the distributions of the run's length and lowest balance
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
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds {
    std::array<double, stop_reason_count> by_reason{};
    std::array<double, outcome_count> by_outcome{};
    double mean_final_balance = 0;
    double mean_spins = 0;
    double mean_staked = 0;  // money placed on the table over a run
    double final_balance_sd = 0;
    std::optional<double> mean_final_balance_missed;  // over the runs that stop short of the goal, if any
    std::uint64_t states = 0;                             // reachable states solved
    std::vector<std::pair<double, double>> final_balance;  // (balance, probability), balance ascending
    // The run's length and its lowest balance after a result (the start
    // counts), when the settings allow solving them spin by spin (see
    // risk.hpp); ascending, with their probabilities.
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins;
    std::optional<std::vector<std::pair<double, double>>> lowest_balance;
};

inline ExactOdds ExactSolver::solve() {
    std::map<std::int64_t, CompensatedSum> finals;  // final balance in cents -> probability
    std::array<CompensatedSum, stop_reason_count> by_reason;
    CompensatedSum spins, staked, missed, missed_money;
    ExactOdds odds;
    play_chains(
        [&](const Excursion& excursion, double scale) {
            odds.states += excursion.states;
            spins.add(scale * excursion.spins.value());
            staked.add(scale * excursion.staked.value());
        },
        [&](const Exit& exit, double mass) {
            by_reason[static_cast<std::size_t>(*exit.reason)].add(mass);
            finals[exit.cents].add(mass);
            if (*exit.reason != StopReason::goal) {
                missed.add(mass);
                missed_money.add(mass * dollars(exit.cents));
            }
        });
    for (std::size_t i = 0; i < stop_reason_count; ++i) odds.by_reason[i] = by_reason[i].value();
    odds.mean_spins = spins.value();
    std::array<CompensatedSum, outcome_count> by_outcome;
    CompensatedSum mean;
    for (const auto& [c, sum] : finals) {
        const double balance = dollars(c), p = sum.value();
        odds.final_balance.emplace_back(balance, p);
        mean.add(p * balance);
        by_outcome[static_cast<std::size_t>(rules_.outcome(balance))].add(p);
    }
    for (std::size_t i = 0; i < outcome_count; ++i) odds.by_outcome[i] = by_outcome[i].value();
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
// StateSpaceTooLarge above `state_cap`. With `distributions`, the run's
// length and lowest balance too: they cost tens of solves (one a balance
// between the start and the floor, and one a spin of the longest runs).
// `interrupted` as for ExactSolver::set_interrupt.
inline ExactOdds exact_odds(const RunSettings& settings, double state_cap = default_state_cap,
                            bool distributions = false, std::function<bool()> interrupted = {}) {
    if (const auto problem = settings_problem(settings)) throw std::invalid_argument(*problem);
    ExactSolver solver(settings, state_cap);
    solver.set_interrupt(std::move(interrupted));
    ExactOdds odds = solver.solve();
    if (distributions) {
        odds.spins = solver.spins_distribution(odds.states, odds.mean_spins);
        odds.lowest_balance = solver.lowest_balance_distribution(odds.states);
    }
    return odds;
}

}  // namespace tessaro::core
