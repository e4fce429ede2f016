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
// restore the peak raises it: a chain along the balances with moves both
// ways. Its expected visits x solve x = a + x P (a: the mass the lower steps
// left there, P: the moves between its states). The chain's states of that
// step, balances ascending, are numbered 0 .. n-1 (w.highest); the moves
// reach at most `up` states higher and `down` states lower, so the
// elimination stays inside that band; in the form of Grassmann, Taksar and
// Heyman each pivot is the sum of the ways out of its state rather than 1
// minus the ways back, and then every step adds products of probabilities:
// nothing cancels. `play(rank, visits, false)` then plays each state once
// with all its visits, for its ways out of the step.
template <class Play>
void ExactSolver::highest_step(const Chain& chain, std::int64_t dip_shortfall, Scratch& w, Play&& play) const {
    const ShortfallShape& shape = *chain.shape;
    const std::int64_t distance = floor_distance(chain.peak);
    const std::size_t n = w.highest.size();
    w.position.assign(chain.held, -1);
    for (std::size_t i = 0; i < n; ++i) w.position[w.highest[i]] = static_cast<std::int32_t>(i);
    struct Move {
        std::size_t from, to;
        double p;
    };
    std::vector<Move> moves;
    // The arrays here are value-initialised (zeros), which the compiler
    // clears with memset wherever it inlines them; a fill with 0.0 it may not.
    std::vector<double> way_out(n);  // of each state: the chance it leaves this step
    std::size_t up = 0, down = 0;
    const auto move = [&](std::size_t from, std::int32_t rank, double p) {
        const auto to = static_cast<std::size_t>(w.position[static_cast<std::size_t>(rank)]);
        moves.push_back({from, to, p});
        if (to > from) up = std::max(up, to - from);
        if (to < from) down = std::max(down, from - to);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const ShapeState& x = shape[w.highest[i]];
        if (x.threat > distance || x.table_refused) {
            way_out[i] = 1;
            continue;
        }
        if (x.threat > dip_shortfall) {
            way_out[i] += loss_;
        } else {
            move(i, x.loss_to, loss_);
        }
        if (x.win_to >= 0) {
            move(i, x.win_to, win_);
        } else {
            way_out[i] += win_;
        }
    }
    // p[from][to] within the band, at offset to - from + down.
    const std::size_t span = up + down + 1;
    std::vector<double> p(n * span);
    const auto at = [&](std::size_t from, std::size_t to) -> double& { return p[from * span + to + down - from]; };
    for (const Move& m : moves) at(m.from, m.to) += m.p;

    // Censor the states in ascending order: the moves into state k are
    // redirected to where k goes next.
    std::vector<double> pivot(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k % 1024 == 0 && w.check) w.check();
        const std::size_t last_up = std::min(n - 1, k + up);
        CompensatedSum out_of_k;
        out_of_k.add(way_out[k]);
        for (std::size_t j = k + 1; j <= last_up; ++j) out_of_k.add(at(k, j));
        pivot[k] = out_of_k.value();
        if (!(pivot[k] > 0)) continue;  // a state nothing can leave is never reached
        for (std::size_t i = k + 1; i <= std::min(n - 1, k + down); ++i) {
            const double into_k = at(i, k);
            if (into_k == 0) continue;
            const double f = into_k / pivot[k];
            for (std::size_t j = k + 1; j <= last_up; ++j) at(i, j) += f * at(k, j);
            way_out[i] += f * way_out[k];
        }
    }
    // x (I - P) = a through the factors: y ascending, then x descending.
    std::vector<double> x(n);
    std::vector<double> carried(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!(pivot[k] > 0)) continue;
        x[k] = (w.mass[w.highest[k]] + carried[k]) / pivot[k];
        for (std::size_t j = k + 1; j <= std::min(n - 1, k + up); ++j) carried[j] += x[k] * at(k, j);
    }
    for (std::size_t k = n; k-- > 0;) {
        if (!(pivot[k] > 0)) continue;
        for (std::size_t i = k + 1; i <= std::min(n - 1, k + down); ++i) x[k] += x[i] * at(i, k) / pivot[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
        w.mass[w.highest[i]] = 0;
        if (x[i] != 0) play(w.highest[i], x[i], false);
    }
}

}  // namespace tessaro::core
