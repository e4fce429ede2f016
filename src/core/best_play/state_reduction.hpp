// The exact chances of a walk on balances 0 to `target` that ends at 0 (ruin)
// or at `target` and above (the goal), where each balance in between either
// stops (ruin) or makes one move, down with one chance and up with the other.
//
// The chances solve a sparse linear system, solved here by state reduction
// (as in the GTH algorithm): balances are eliminated lowest first, each one's
// chance of going to another balance redistributed over where it goes next.
// When balance k goes, every balance below it is gone, so its row holds
// balances above it and possibly itself (a way back through eliminated
// balances). Every update adds products and quotients of positive terms, and
// the "1 - p(stay)" divisor is a sum of the other outgoing chances, never a
// subtraction, so rounding errors cannot cancel.
#pragma once

#include <algorithm>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessaro::core {

// One balance's move: to `down` (0 is ruin) or to `up` (`target` and above
// is the goal), each with its chance.
struct WalkMove {
    std::int64_t down;
    double down_chance;
    std::int64_t up;
    double up_chance;
};

// Sets chance[n] for 1 <= n < target to the chance of reaching the goal from
// n, where move_of(n) is n's move or nothing when n stops; `chance` holds
// target + 1 entries. False, with `chance` as it was, when the elimination
// would hold more than `fill_cap` entries. `check()`, when given, is called
// between stretches of the elimination (it may throw to stop it).
template <class MoveOf>
bool goal_chances_by_state_reduction(std::int64_t target, MoveOf move_of, double fill_cap,
                                     std::vector<double>& chance, const std::function<void()>& check = {}) {
    struct Edge {
        std::int64_t to;
        double p;
    };
    const auto size = static_cast<std::size_t>(target);
    std::vector<std::vector<Edge>> rows(size);
    std::vector<double> to_goal(size, 0.0), to_ruin(size, 0.0), leaving(size, 1.0);
    std::vector<std::vector<std::int64_t>> sources(size);
    double fill = 0;
    for (std::size_t n = 1; n < size; ++n) {
        const std::optional<WalkMove> move = move_of(static_cast<std::int64_t>(n));
        if (!move) {
            to_ruin[n] = 1;
            continue;
        }
        if (move->down == 0) {
            to_ruin[n] += move->down_chance;
        } else {
            rows[n].push_back({move->down, move->down_chance});
        }
        if (move->up >= target) {
            to_goal[n] += move->up_chance;
        } else {
            rows[n].push_back({move->up, move->up_chance});
        }
        for (const Edge& e : rows[n]) sources[static_cast<std::size_t>(e.to)].push_back(static_cast<std::int64_t>(n));
        fill += static_cast<double>(rows[n].size());
    }

    std::vector<Edge> merged;
    for (std::size_t k = 1; k < size; ++k) {
        if (check && k % 256 == 0) check();
        std::vector<Edge>& row = rows[k];
        // Leaving k for good: the mass of every way out but the loop back.
        double out = to_goal[k] + to_ruin[k];
        std::erase_if(row, [&](const Edge& e) {
            if (e.to == static_cast<std::int64_t>(k)) return true;
            out += e.p;
            return false;
        });
        leaving[k] = out;
        for (const std::int64_t i : sources[k]) {
            if (i <= static_cast<std::int64_t>(k)) continue;
            std::vector<Edge>& into = rows[static_cast<std::size_t>(i)];
            const auto at = std::lower_bound(into.begin(), into.end(), static_cast<std::int64_t>(k),
                                             [](const Edge& e, std::int64_t to) { return e.to < to; });
            if (at == into.end() || at->to != static_cast<std::int64_t>(k)) continue;  // a repeated source
            const double share = at->p / out;
            into.erase(at);
            to_goal[static_cast<std::size_t>(i)] += share * to_goal[k];
            to_ruin[static_cast<std::size_t>(i)] += share * to_ruin[k];
            merged.clear();
            auto a = into.begin();
            auto b = row.begin();
            while (a != into.end() || b != row.end()) {
                if (b == row.end() || (a != into.end() && a->to < b->to)) {
                    merged.push_back(*a++);
                } else if (a == into.end() || b->to < a->to) {
                    merged.push_back({b->to, share * b->p});
                    sources[static_cast<std::size_t>(b->to)].push_back(i);
                    fill += 1;
                    ++b;
                } else {
                    merged.push_back({a->to, a->p + share * b->p});
                    ++a;
                    ++b;
                }
            }
            into.swap(merged);
        }
        std::vector<std::int64_t>().swap(sources[k]);
        if (fill > fill_cap) return false;
    }
    for (std::size_t k = size; k-- > 1;) {
        double sum = to_goal[k];
        for (const Edge& e : rows[k]) sum += e.p * chance[static_cast<std::size_t>(e.to)];
        chance[k] = std::min(1.0, sum / leaving[k]);
    }
    return true;
}

}  // namespace tessaro::core
