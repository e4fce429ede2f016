// The confidence interval of a rate seen in a number of trials.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tessaro::core {

// The two-sided 95% quantile of the standard normal distribution.
inline constexpr double z_95 = 1.959963984540054;

// Wilson's score interval for `successes` of `trials` (at least one): unlike
// the normal approximation it stays within [0, 1] and keeps a width at rates
// of 0 and 1.
inline std::pair<double, double> wilson_interval(std::uint64_t successes, std::uint64_t trials,
                                                 double z = z_95) noexcept {
    const double n = static_cast<double>(trials);
    const double p = static_cast<double>(successes) / n;
    const double z2 = z * z;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

}  // namespace tessaro::core
