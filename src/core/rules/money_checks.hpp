// The amounts every solve and simulation of the money refuses, in the words
// of the refusal: each check written once, composed by the settings of the
// live rules (settings_problem) and of best play (best_play_problem).
#pragma once

#include "core/rules/wheel.hpp"

#include <optional>
#include <string>

namespace tessaro::core {

// Amounts stay below this in magnitude, where cents stay exact in a double.
inline constexpr double largest_amount = 1e9;

inline bool finite_amount(double x) noexcept { return x == x && x - x == 0; }
inline bool within_amounts(double x) noexcept {
    return finite_amount(x) && x > -largest_amount && x < largest_amount;
}

// A unit of stake (the base unit, a chip) named `name`.
inline std::optional<std::string> stake_unit_problem(const char* name, double unit) {
    if (!within_amounts(unit) || !(unit > 0)) return std::string(name) + " must be a positive finite amount below 1e9";
    return std::nullopt;
}

// The balance, the goal above it and the loss limit below it, in that order.
inline std::optional<std::string> limits_problem(double balance, double goal, double loss_limit) {
    if (!within_amounts(balance)) return "balance must be a finite amount below 1e9";
    if (!within_amounts(goal) || goal < 0) return "goal must be a finite amount of at least 0 and below 1e9";
    if (!within_amounts(loss_limit) || loss_limit < 0) {
        return "loss_limit must be a finite amount of at least 0 and below 1e9";
    }
    return std::nullopt;
}

inline std::optional<std::string> wheel_problem(Wheel wheel) {
    if (wheel != Wheel::single_zero && wheel != Wheel::double_zero) return "the wheel must have 37 or 38 pockets";
    return std::nullopt;
}

}  // namespace tessaro::core
