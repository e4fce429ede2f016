// What stops the exact solve: an interruption asked for, and the caps on
// its states, cells and work past which it refuses settings.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tessaro::core {

// A solve stopped because it was asked to (see ExactSolver::set_interrupt).
struct SolveInterrupted {};

// The settings' state space is larger than the solver takes.
struct StateSpaceTooLarge : std::length_error {
    StateSpaceTooLarge(const std::string& what, double size) : std::length_error(what), size(size) {}
    double size;
};

// A whole number held in a double, in all its digits: counts of states can
// pass the range of 64-bit integers.
inline std::string whole_text(double x) {
    char digits[400];  // the largest double has 309 digits
    std::snprintf(digits, sizeof digits, "%.0f", x);
    return digits;
}

// A bound on the states a solve reaches (ExactSolver::reachable_bound, on
// the settings tried 1 to 12 times the states reached): at most a few
// seconds, about 100 ns a state reached.
inline constexpr double default_state_cap = 40e6;
// Balances times merged steps of one peak's chain, held at once (9 bytes a cell).
inline constexpr double chain_cell_cap = 1e8;
// States played over all spins by the spin-by-spin solve of the run's length
// and lowest balance: a few seconds at most.
inline constexpr double default_risk_work_cap = 1e7;
// Cells times band widths eliminated at the ladder's highest step, over the
// whole solve: at most a few seconds.
inline constexpr double default_elimination_cap = 4e9;

}  // namespace tessaro::core
