// What stops the exact solve: an interruption asked for, and the caps on
// its states, memory and work past which it refuses settings or leaves a
// distribution out.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tessaro::core {

// A solve stopped because it was asked to (see the ExactSolver's constructor).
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

// The states a solve reaches, counted before it starts. The solve holds one
// chain's states at a time, so the total costs time, not memory: about 10 ns
// a state here, so the cap is some ten seconds of solving.
inline constexpr double default_state_cap = 1e9;
// A refusal states the count of states when it is at most this many times
// the cap, and "more than" that otherwise.
inline constexpr double refusal_count_factor = 16;
// States of balance and ladder step below one peak, the shape every chain
// plays (shape.hpp): about 150 bytes each while it is explored, 70 after.
inline constexpr double default_shape_cap = 4e6;
// Steps of the balance a win may lift the peak by: the solve holds the mass
// entering that many peaks ahead (16 bytes each).
inline constexpr double most_rise_slots = 1 << 24;
// Cells times band widths eliminated at the ladder's highest step, over the
// whole solve: at most a few seconds.
inline constexpr double default_elimination_cap = 4e9;
// The work of the run length's and the lowest balance's distributions, each:
// state passes of the spin-by-spin pass, or of the solves with a lowest
// balance made an end (one per balance a result can fall to). About 4 ns a
// pass on one core, so some 8 s of one core and a second or two on several.
inline constexpr double default_distribution_budget = 2e9;
// The memory of the spin-by-spin pass (16 bytes a state reached) and of the
// chains' shapes kept for the distributions when each chain has its own.
inline constexpr double default_distribution_memory = 2e9;

// Everything a solve is asked besides the settings.
struct ExactOptions {
    double state_cap = default_state_cap;
    // The run's length and lowest balance too, within the budget's work and memory.
    bool distributions = false;
    double distribution_budget = default_distribution_budget;
    double distribution_memory = default_distribution_memory;
    unsigned threads = 0;  // for the distributions; 0: one a core
};

}  // namespace tessaro::core
