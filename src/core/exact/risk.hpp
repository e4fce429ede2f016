// The spin-by-spin distributions of the run's length and of its lowest
// balance (ExactSolver::spins_distribution, lowest_balance_distribution).
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/solver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tessaro::core {

// The distributions of the run's length and of its lowest balance (the
// start, or a balance after a result), each ascending, or nothing when
// its solve would play more than `work_cap` states in all.
//  * The length: the chain played spin by spin until less than
//    `leftover` of the probability still plays.
//  * The lowest balance: for each balance L of the lattice below the
//    start, the chance that a result ever leaves the balance below L is
//    the same solve as the run's with that result made an end; the
//    chance of each lowest balance is the step between two of them
//    (within the sum of their errors: the one subtraction of the solve).
//    A balance no result can leave gives two identical solves, so
//    exactly 0.
// `mean_spins` (what solve() found) tells a solve far over the cap
// before it starts: most states play for about that many spins.
inline std::optional<std::vector<std::pair<std::uint64_t, double>>> ExactSolver::spins_distribution(
    std::uint64_t states, double mean_spins, double work_cap, double leftover) {
    if (static_cast<double>(states) * mean_spins > 4 * work_cap) return std::nullopt;
    struct Cell {
        std::int64_t peak, balance;
        std::size_t step;
        double mass;
        auto key() const noexcept { return std::tie(peak, balance, step); }
    };
    std::vector<Cell> now{{initial_cents_, initial_cents_, 0, 1.0}}, next;
    std::map<std::uint64_t, CompensatedSum> spins;
    double work = 0;
    for (std::uint64_t spin = 0; !now.empty(); ++spin) {
        check_interrupt();
        work += static_cast<double>(now.size());
        if (work > work_cap) return std::nullopt;
        next.clear();
        CompensatedSum playing;
        for (const Cell& cell : now) {
            const auto land = [&](double balance, std::size_t step, double mass) {
                next.push_back({cell.peak, cents(balance), step, mass});
                playing.add(mass);
            };
            const auto leave = [&](const Exit& exit) {
                if (exit.reason) {
                    spins[exit.settled ? spin + 1 : spin].add(exit.mass);
                } else {
                    next.push_back({exit.cents, exit.cents, 0, exit.mass});
                    playing.add(exit.mass);
                }
            };
            pass(cell.peak, dollars(cell.balance), cell.step, cell.mass, land, leave);
        }
        if (playing.value() < leftover) break;
        std::sort(next.begin(), next.end(), [](const Cell& a, const Cell& b) { return a.key() < b.key(); });
        now.clear();
        for (const Cell& cell : next) {
            if (!now.empty() && now.back().key() == cell.key()) {
                now.back().mass += cell.mass;
            } else {
                now.push_back(cell);
            }
        }
    }
    std::vector<std::pair<std::uint64_t, double>> out;
    for (const auto& [n, sum] : spins) out.emplace_back(n, sum.value());
    return out;
}

// `states`: what solve() counted. A solve also walks every cell of the
// chains it enters, reached or not, at a small part of a state's cost.
inline std::optional<std::vector<std::pair<double, double>>> ExactSolver::lowest_balance_distribution(
    std::uint64_t states, double work_cap) {
    const std::int64_t thresholds = (initial_cents_ - lowest_cents_) / lattice_;
    const double cost_of_a_solve = static_cast<double>(states) + cells_walked_ / 32;
    if (static_cast<double>(thresholds) * cost_of_a_solve > work_cap) return std::nullopt;
    // below[k]: the chance of a result below lowest_cents_ + k lattices;
    // none is below the lowest, every run's lowest is at most the start.
    std::vector<double> below(static_cast<std::size_t>(thresholds) + 2, 0.0);
    below.back() = 1;
    for (std::int64_t k = 1; k <= thresholds; ++k) {
        dip_below_ = lowest_cents_ + k * lattice_;
        CompensatedSum dipped;
        play_chains([](const Excursion&, double) {},
                    [&](const Exit& exit, double mass) {
                        if (exit.dipped) dipped.add(mass);
                    });
        below[static_cast<std::size_t>(k)] = dipped.value();
    }
    dip_below_ = no_dip;
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k + 1 < below.size(); ++k) {
        const double p = below[k + 1] - below[k];
        if (p != 0) out.emplace_back(dollars(lowest_cents_ + static_cast<std::int64_t>(k) * lattice_), p);
    }
    return out;
}

}  // namespace tessaro::core
