// The two wheels of online tables and what they mean for a bet on two dozens.
#pragma once

namespace tessaro::core {

// The pocket count: 0 to 36, and on the double-zero wheel 00 as well.
enum class Wheel : int { single_zero = 37, double_zero = 38 };

inline constexpr int pockets_of(Wheel wheel) noexcept { return static_cast<int>(wheel); }

// 24 numbers lie in any two different dozens; the zeros lie in none.
inline constexpr double pair_win_probability(Wheel wheel) noexcept { return 24.0 / pockets_of(wheel); }
inline constexpr double pair_loss_probability(Wheel wheel) noexcept {
    return (pockets_of(wheel) - 24.0) / pockets_of(wheel);
}

}  // namespace tessaro::core
