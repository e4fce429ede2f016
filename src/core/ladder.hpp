// The stake ladder: multipliers of the base unit, one per step.
#pragma once

#include <cstddef>
#include <span>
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
inline long safest_index_for_peak(std::span<const double> fib, double base_unit, double balance_now,
                                  double last_peak) noexcept {
    if (balance_now >= last_peak) return 0;
    const double need = last_peak - balance_now;
    for (std::size_t i = 0; i < fib.size(); ++i) {
        if (base_unit * fib[i] >= need - peak_tolerance) return static_cast<long>(i);
    }
    return static_cast<long>(fib.size()) - 1;
}

}  // namespace tessaro::core
