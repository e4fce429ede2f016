// ExactSolver::highest_step: the banded solve of the ladder's highest step,
// where the balance moves both ways (a ladder whose last steps are flat).
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/limits.hpp"
#include "core/exact/solver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro::core {

// The ladder's last step, when it does not cover the largest shortfall:
// a loss keeps the step and lowers the balance, and a win that does not
// restore the peak raises it: a chain along the balances with moves both ways. Its expected
// visits x solve x = a + x P (a: the mass the lower steps left there, P:
// the moves between its cells). The moves reach at most `up` cells higher
// and `down` cells lower, so the elimination stays inside that band; in
// the form of Grassmann, Taksar and Heyman each pivot is the sum of the
// ways out of its cell rather than 1 minus the ways back, and then every
// step adds products of probabilities: nothing cancels.
template <class BalanceOf, class SlotOf, class Reach, class Leave>
void ExactSolver::highest_step(std::int64_t peak, std::size_t width, Excursion& out, BalanceOf&& balance_of,
                               SlotOf&& slot_of, Reach&& reach, Leave&& leave) {
    const std::size_t base = top_step_ * width;
    struct Move {
        std::size_t from, to;
        double p;
    };
    std::vector<Move> moves;
    std::vector<double> way_out(width, 0.0);  // of each cell: the chance it leaves this step
    std::size_t up = 0, down = 0;
    for (std::size_t slot = 0; slot < width; ++slot) {
        pass(peak, balance_of(slot), top_step_, 1.0,
             [&](double balance, std::size_t, double p) {
                 const std::size_t to = slot_of(balance);
                 moves.push_back({slot, to, p});
                 if (to > slot) up = std::max(up, to - slot);
                 if (to < slot) down = std::max(down, slot - to);
             },
             [&](const Exit& exit) { way_out[slot] += exit.mass; });
    }
    eliminated_cells_ += static_cast<double>(width) * static_cast<double>(up + 1) * static_cast<double>(down + 1);
    if (eliminated_cells_ > default_elimination_cap) {
        throw StateSpaceTooLarge("the ladder's highest step of these settings moves the balance too far to be "
                                     "solved; take a larger base unit or a smaller goal and loss limit",
                                 eliminated_cells_);
    }
    // p[from][to] within the band, at offset to - from + down.
    const std::size_t span = up + down + 1;
    std::vector<double> p(width * span, 0.0);
    const auto at = [&](std::size_t from, std::size_t to) -> double& { return p[from * span + to + down - from]; };
    for (const Move& m : moves) at(m.from, m.to) += m.p;

    // Censor the cells in ascending order: the moves into cell k are
    // redirected to where k goes next.
    std::vector<double> pivot(width, 0.0);
    for (std::size_t k = 0; k < width; ++k) {
        if (k % 1024 == 0) check_interrupt();
        const std::size_t last_up = std::min(width - 1, k + up);
        CompensatedSum out_of_k;
        out_of_k.add(way_out[k]);
        for (std::size_t j = k + 1; j <= last_up; ++j) out_of_k.add(at(k, j));
        pivot[k] = out_of_k.value();
        if (!(pivot[k] > 0)) continue;  // a cell nothing can leave is never reached
        for (std::size_t i = k + 1; i <= std::min(width - 1, k + down); ++i) {
            const double into_k = at(i, k);
            if (into_k == 0) continue;
            const double f = into_k / pivot[k];
            for (std::size_t j = k + 1; j <= last_up; ++j) at(i, j) += f * at(k, j);
            way_out[i] += f * way_out[k];
        }
    }
    // x (I - P) = a through the factors: y ascending, then x descending.
    std::vector<double> x(width, 0.0);
    std::vector<double> carried(width, 0.0);
    for (std::size_t k = 0; k < width; ++k) {
        if (!(pivot[k] > 0)) continue;
        x[k] = (mass_[base + k] + carried[k]) / pivot[k];
        for (std::size_t j = k + 1; j <= std::min(width - 1, k + up); ++j) carried[j] += x[k] * at(k, j);
    }
    for (std::size_t k = width; k-- > 0;) {
        if (!(pivot[k] > 0)) continue;
        for (std::size_t i = k + 1; i <= std::min(width - 1, k + down); ++i) x[k] += x[i] * at(i, k) / pivot[k];
    }
    // Each cell played once with all its visits; its moves within the step
    // are in x already.
    for (std::size_t slot = 0; slot < width; ++slot) {
        if (x[slot] == 0) continue;
        reach(base + slot);
        out.played(x[slot], pass(peak, balance_of(slot), top_step_, x[slot], [&](double, std::size_t, double) {}, leave));
    }
}

}  // namespace tessaro::core
