// The stake ladder: multipliers of the base unit, one per step, and the run's
// walk on it.
#pragma once

#include "core/money.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tessaro::core {

// Grows `multipliers` to at least `upto_len` steps: each new step is the sum
// of the two before it; a single step is followed by the larger of itself and
// 1 (1 for NaN). Empty multipliers start from [1]. Never shortens.
inline std::vector<double> extend_fib(std::vector<double> multipliers, std::size_t upto_len = 60) {
    if (multipliers.empty()) multipliers.push_back(1.0);
    multipliers.reserve(upto_len);
    while (multipliers.size() < upto_len) {
        const std::size_t n = multipliers.size();
        multipliers.push_back(n == 1 ? (multipliers[0] > 1.0 ? multipliers[0] : 1.0)
                                     : multipliers[n - 1] + multipliers[n - 2]);
    }
    return multipliers;
}

// Stakes short of the shortfall by less than this still count as covering it.
inline constexpr double peak_tolerance = 1e-9;

// The lowest step whose stake per dozen (base unit times multiplier) covers
// the shortfall below the peak; 0 at or above the peak, the last step when none
// covers it (-1 for an empty ladder).
inline std::ptrdiff_t safest_index_for_peak(std::span<const double> fib, double base_unit, double balance_now,
                                            double last_peak) noexcept {
    if (balance_now >= last_peak) return 0;
    const double need = last_peak - balance_now;
    for (std::size_t i = 0; i < fib.size(); ++i) {
        if (base_unit * fib[i] >= need - peak_tolerance) return static_cast<std::ptrdiff_t>(i);
    }
    return static_cast<std::ptrdiff_t>(fib.size()) - 1;
}

// The live run's ladder has at least this many steps.
inline constexpr std::size_t ladder_min_steps = 60;

// The run's place on the ladder. A loss climbs one step (never past the
// last); a win that reaches a new peak goes back to the first step; any other
// win stays. While the balance is below its peak the stake is capped at the
// step whose single win restores the peak, so the step staked can be lower
// than the step the walk stands on.
class LadderWalk {
public:
    // `fib` must hold at least one step; the live run's holds ladder_min_steps.
    explicit LadderWalk(std::vector<double> fib) noexcept : fib_(std::move(fib)) {}

    const std::vector<double>& fib() const noexcept { return fib_; }
    std::size_t step() const noexcept { return step_; }

    // The step of this pass: 0 unless below the peak, else the walk's step
    // capped at `safest` (safest_index_for_peak of the pass).
    std::size_t staked_step(bool below_peak, std::size_t safest) const noexcept {
        return below_peak ? std::min(step_, safest) : 0;
    }

    void after_loss() noexcept { step_ = std::min(step_ + 1, fib_.size() - 1); }
    void after_win(bool reached_new_peak) noexcept {
        if (reached_new_peak) step_ = 0;
    }

private:
    std::vector<double> fib_;
    std::size_t step_ = 0;
};

// What a pass stakes: on each of the two dozens, and in all.
struct PassStake {
    std::size_t step = 0;
    double stake_per_dozen = 0;  // round2(base_unit * fib[step])
    double bet_amount = 0;       // round2(2 * stake_per_dozen)
};

// The stake of a pass from `walk_step` of the ladder `fib`, on plain doubles,
// as the live run sizes it.
inline PassStake size_pass_at(std::span<const double> fib, std::size_t walk_step, double base_unit,
                              double balance, double last_peak) noexcept {
    std::size_t step = 0;
    if (!(balance >= last_peak)) {
        const auto safest = safest_index_for_peak(fib, base_unit, balance, last_peak);
        step = std::min(walk_step, static_cast<std::size_t>(std::max<std::ptrdiff_t>(safest, 0)));
    }
    const double stake = round2(base_unit * fib[step]);
    return {step, stake, round2(2 * stake)};
}

// The stake of a pass on plain doubles, as the live run sizes it.
inline PassStake size_pass(const LadderWalk& walk, double base_unit, double balance, double last_peak) noexcept {
    return size_pass_at(walk.fib(), walk.step(), base_unit, balance, last_peak);
}

}  // namespace tessaro::core
