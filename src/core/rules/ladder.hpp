// The stake ladder: multipliers of the base unit, one per step, and the run's
// walk on it.
#pragma once

#include "core/rules/money.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

// The default progression, as tokens, so that its values and its text in the
// modules' docstrings come from one place.
#define TESSARO_DEFAULT_PROGRESSION 1, 2, 3, 5, 8, 13, 21, 34
#define TESSARO_TEXT_OF_TOKENS(...) #__VA_ARGS__
#define TESSARO_TEXT_OF(...) TESSARO_TEXT_OF_TOKENS(__VA_ARGS__)
#define TESSARO_DEFAULT_PROGRESSION_TEXT TESSARO_TEXT_OF(TESSARO_DEFAULT_PROGRESSION)

namespace tessaro::core {

// The multipliers taken when none are given or they cannot be read.
inline constexpr std::array<int, 8> default_progression = {TESSARO_DEFAULT_PROGRESSION};

inline std::vector<double> default_multipliers() {
    return {default_progression.begin(), default_progression.end()};
}

// The live run's ladder has at least this many steps.
inline constexpr std::size_t ladder_min_steps = 60;

// Grows `multipliers` to at least `upto_len` steps: each new step is the sum
// of the two before it; a single step is followed by the larger of itself and
// 1 (1 for NaN). Empty multipliers start from [1]. Never shortens.
inline std::vector<double> extend_fib(std::vector<double> multipliers, std::size_t upto_len = ladder_min_steps) {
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
// The least stake per dozen that covers `shortfall` on doubles.
inline double covering_threshold(double shortfall) noexcept { return shortfall - peak_tolerance; }

// The lowest step whose stake per dozen (base unit times multiplier) covers
// the shortfall below the peak; 0 at or above the peak, the last step when none
// covers it (-1 for an empty ladder). On the numbers of the arithmetic policy
// `a` (see DoubleMoney).
template <class Arithmetic, class Money = typename Arithmetic::Money>
std::ptrdiff_t safest_index_for_peak(const Arithmetic& a, std::span<const double> fib, const Money& base_unit,
                                     const Money& balance_now, const Money& last_peak) {
    if (a.at_least(balance_now, last_peak)) return 0;
    const Money threshold = a.sub(a.sub(last_peak, balance_now), a.number(peak_tolerance));
    for (std::size_t i = 0; i < fib.size(); ++i) {
        if (a.at_least(a.mul(base_unit, a.number(fib[i])), threshold)) return static_cast<std::ptrdiff_t>(i);
    }
    return static_cast<std::ptrdiff_t>(fib.size()) - 1;
}

inline std::ptrdiff_t safest_index_for_peak(std::span<const double> fib, double base_unit, double balance_now,
                                            double last_peak) noexcept {
    return safest_index_for_peak(DoubleMoney{}, fib, base_unit, balance_now, last_peak);
}

// The running maximum of a ladder: step i holds the largest multiplier of
// steps 0..i. Empty when a multiplier is NaN, whose maximum would depend on
// the order of comparing.
inline std::vector<double> running_maximum(std::span<const double> fib) {
    std::vector<double> maxima;
    maxima.reserve(fib.size());
    for (double m : fib) {
        if (m != m) return {};
        maxima.push_back(maxima.empty() ? m : std::max(maxima.back(), m));
    }
    return maxima;
}

// safest_index_for_peak on doubles by a binary search of the ladder's running
// maximum (running_maximum of `fib`), the same step in O(log n). For a finite
// base unit above 0, x -> base_unit * x rounded is nondecreasing, so the
// stake of the running maximum at step i is the largest stake of steps 0..i:
// it covers exactly when some step up to i does, which holds from the first
// covering step on. Anything else takes the step-by-step search.
inline std::ptrdiff_t safest_index_by_search(std::span<const double> fib, std::span<const double> running_max,
                                             double base_unit, double balance_now, double last_peak) noexcept {
    const bool searchable = running_max.size() == fib.size() && base_unit > 0 &&
                            base_unit < std::numeric_limits<double>::infinity();
    if (!searchable) return safest_index_for_peak(fib, base_unit, balance_now, last_peak);
    if (balance_now >= last_peak) return 0;
    const double threshold = covering_threshold(last_peak - balance_now);
    const auto short_of = [&](double m) { return !(base_unit * m >= threshold); };
    // Most shortfalls are covered within the first few steps: those are
    // looked at one by one, which branches more predictably than a search.
    constexpr std::size_t scanned = 8;
    const auto scan_end = running_max.begin() + static_cast<std::ptrdiff_t>(std::min(scanned, running_max.size()));
    auto first = std::find_if_not(running_max.begin(), scan_end, short_of);
    if (first == scan_end) first = std::partition_point(scan_end, running_max.end(), short_of);
    if (first == running_max.end()) return static_cast<std::ptrdiff_t>(fib.size()) - 1;
    return first - running_max.begin();
}

// The first step from which every multiplier to the ladder's end is the same
// (0 for an empty ladder): a walk on any of those steps stakes as on any other.
inline std::size_t flat_tail_start(std::span<const double> fib) noexcept {
    std::size_t start = fib.size();
    while (start > 1 && fib[start - 2] == fib[start - 1]) --start;
    return fib.empty() ? 0 : start - 1;
}

// The run's place on the ladder `fib` (a view: the ladder outlives the walk).
// A loss climbs one step (never past the last); a win that reaches a new peak
// goes back to the first step; any other win stays. While the balance is below
// its peak the stake is capped at the step whose single win restores the peak,
// so the step staked can be lower than the step the walk stands on.
class LadderWalk {
public:
    LadderWalk() = default;  // on no ladder yet: give it one before the first pass
    // `fib` must hold at least one step; the live run's holds ladder_min_steps.
    explicit LadderWalk(std::span<const double> fib, std::size_t step = 0) noexcept : fib_(fib), step_(step) {}

    std::span<const double> fib() const noexcept { return fib_; }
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
    std::span<const double> fib_;
    std::size_t step_ = 0;
};

}  // namespace tessaro::core
