// The progressions a player can type, 1 to max_length whole multipliers of
// the base unit from 1 to `largest`, and which of them run alike.
//
// Two facts make most of them equivalent. The stake staked below a peak is
// capped at the lowest step covering the shortfall, and no shortfall reaches
// goal line - loss floor: so the first typed entry that covers that much (a
// "covering" entry) is the last step a run can stake, and every entry after
// it is never played. And the ladder grows by the Fibonacci rule from the
// typed entries, so an entry equal to that rule's next step adds nothing:
// (1, 2, 3, 5) is the ladder of (1, 2). canonical() keeps what plays, the
// shortest progression with the same run; key() names the run, also telling
// alike the covering entries whose bet no balance can place (each of them
// stops the run when staked, whatever its size).
//
// The space is a tree of prefixes in which a covering entry is a leaf: each
// of its other nodes is a progression of the space, and each progression is
// equivalent to the node that cuts it at its first covering entry. Whether an
// entry covers depends on the entry alone, so the tree's size has a closed form.
#pragma once

#include "core/exact/solver.hpp"
#include "core/rules/ladder.hpp"
#include "core/rules/live_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tessaro::core {

using Multiplier = std::uint32_t;
using Progression = std::vector<Multiplier>;

// The largest space the search takes: a longer progression is the whole
// 60-step ladder typed out, and a million times the smallest base unit the
// rules allow, a cent, is already a stake of 10,000.
inline constexpr std::size_t longest_progression = ladder_min_steps;
inline constexpr Multiplier largest_multiplier = 1'000'000;

// Up to this many values a position takes every one of them; above it, a grid
// (values_near) keeps a neighbourhood a few thousand progressions.
inline constexpr Multiplier every_value_up_to = 64;

inline RunSettings with_progression(RunSettings settings, const Progression& progression) {
    settings.progression.assign(progression.begin(), progression.end());
    return settings;
}

class ProgressionSpace {
public:
    // `settings`' own progression is not read.
    ProgressionSpace(const RunSettings& settings, std::size_t max_length, Multiplier largest)
        : base_unit_(settings.base_unit), max_length_(max_length), largest_(largest) {
        const DoubleRules rules(settings);
        // The widest shortfall the exact solver allows for, as the cap below
        // the peak compares it.
        covering_threshold_ = covering_threshold(rules.goal_line() - lowest_live_balance(rules));
        // A bet of both dozens larger than this passes the floor from every
        // balance a run can bet from, so the run stops when it is staked.
        widest_bet_ = widest_placeable_bet(rules);
        // The first pass stakes the first entry from the start balance, and
        // an entry of 1 stakes least: when that pass stops the run (at the
        // goal, the loss floor or the table's maximum), every first pass does.
        const DoubleRules smallest(with_progression(settings, Progression{1}));
        const RunMoney<double> start = smallest.start_money();
        stops_before_any_bet_ = smallest.before_bet(start.balance, smallest.stake_of_pass(start)).has_value();
        grid_ = grid_of(1);
        // The coarse step: the smallest of 1, 2, 5, 10, 20, 50, ... whose
        // multiples up to `largest` are every_value_up_to or fewer.
        for (Multiplier mantissa = 1, scale = 1; largest_ / coarse_step_ > every_value_up_to;) {
            mantissa = mantissa == 1 ? 2 : mantissa == 2 ? 5 : 1;
            if (mantissa == 1) scale *= 10;
            coarse_step_ = mantissa * scale;
        }
    }

    std::size_t max_length() const noexcept { return max_length_; }
    Multiplier largest() const noexcept { return largest_; }
    // The step of the coarse lattice of the space (1 when every value is
    // taken anyway): its multiples up to `largest`, at most
    // every_value_up_to of them, are the space of a base unit `step` times
    // as large, since the Fibonacci rule keeps a ladder of multiples of a
    // step on them.
    Multiplier coarse_step() const noexcept { return coarse_step_; }

    // Whether every run of the space stops before its first bet. The first
    // entry alone then decides how, and (1) is the space's optimum: no run
    // moves the balance, and where the goal line is already reached the
    // smallest stake is the last to pass the loss floor.
    bool stops_before_any_bet() const noexcept { return stops_before_any_bet_; }

    // Whether a typed entry covers every shortfall below a peak.
    bool covers(Multiplier m) const noexcept { return base_unit_ * static_cast<double>(m) >= covering_threshold_; }

    // The shortest progression that runs as `typed` does: cut after its first
    // covering entry, then without the entries the Fibonacci rule would
    // have made anyway. `typed` must hold at least one entry.
    Progression canonical(Progression typed) const {
        const auto covering = std::find_if(typed.begin(), typed.end(), [this](Multiplier m) { return covers(m); });
        if (covering != typed.end()) typed.erase(covering + 1, typed.end());
        while (typed.size() >= 2 && typed.back() == fibonacci_next(typed, typed.size() - 1)) typed.pop_back();
        return typed;
    }

    // A name of the run of a canonical progression: its entries, with a
    // covering last entry whose bet can never be placed written as 0.
    std::string key(const Progression& canonical) const {
        std::string name;
        for (std::size_t i = 0; i < canonical.size(); ++i) {
            Multiplier m = canonical[i];
            if (i + 1 == canonical.size() && covers(m) && never_placed(m)) m = 0;
            do {  // seven bits a byte, the high bit saying more follow
                name.push_back(static_cast<char>((m & 0x7f) | (m > 0x7f ? 0x80 : 0)));
                m >>= 7;
            } while (m != 0);
        }
        return name;
    }

    // How many progressions the tree of the space holds (see above), with
    // `values` taken at each position: a double, since it can pass 2^64.
    double tree_size(std::size_t depth, const std::vector<Multiplier>& values) const {
        const double all = static_cast<double>(values.size());
        const double open = static_cast<double>(
            std::count_if(values.begin(), values.end(), [this](Multiplier m) { return !covers(m); }));
        double level = all, size = 0;
        for (std::size_t d = 1; d <= depth; ++d, level *= open) size += level;
        return size;
    }
    double size() const { return tree_size(max_length_, every_value()); }

    // Every node of the tree to `depth`, each given to `visit(progression)`
    // in lexicographic order, `values` taken at each position; `visit`
    // answers false to stop. Whether it went through the whole tree.
    template <class Visit>
    bool each_in_tree(std::size_t depth, const std::vector<Multiplier>& values, Visit&& visit) const {
        Progression prefix;
        return walk_tree(prefix, std::min(depth, max_length_), values, visit);
    }

    std::vector<Multiplier> every_value() const {
        std::vector<Multiplier> values(largest_);
        for (Multiplier v = 1; v <= largest_; ++v) values[v - 1] = v;
        return values;
    }

    // The values a search tries at one position, on the lattice of the
    // multiples of `step` up to `largest`: every one of them when they are
    // every_value_up_to or fewer, else a grid over the lattice and steps of
    // 1, 2, 3, 5, 8, ... times `step` either side of `current` (0: the grid
    // alone).
    std::vector<Multiplier> values_near(Multiplier current = 0, Multiplier step = 1) const {
        std::vector<Multiplier> values = step == 1 ? grid_ : grid_of(step);
        if (largest_ / step <= every_value_up_to || current == 0) return values;
        for (Multiplier a = 1, b = 2; std::uint64_t{a} * step < largest_; b += a, a = b - a) {
            const Multiplier by = a * step;
            if (current > by) values.push_back(current - by);
            if (current + std::uint64_t{by} <= largest_) values.push_back(current + by);
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return values;
    }

    // The canonical progressions one change away from the canonical `p`: an
    // entry set to another value, an entry taken out, or a value put in
    // anywhere (while p is shorter than max_length), the values taken from
    // values_near on the lattice of `step` (p's entries multiples of it). In
    // a fixed order, without repeats; p itself and what runs as p are left out.
    std::vector<Progression> neighbours(const Progression& p, Multiplier step = 1) const {
        std::vector<Progression> found;
        std::unordered_set<std::string> names{key(p)};
        const auto add = [&](Progression typed) {
            Progression c = canonical(std::move(typed));
            if (names.insert(key(c)).second) found.push_back(std::move(c));
        };
        for (std::size_t i = 0; i < p.size(); ++i) {
            for (Multiplier v : values_near(p[i], step)) {
                if (v == p[i]) continue;
                Progression q = p;
                q[i] = v;
                add(std::move(q));
            }
            if (p.size() > 1) {
                Progression q = p;
                q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
                add(std::move(q));
            }
        }
        if (p.size() < max_length_) {
            for (std::size_t i = 0; i <= p.size(); ++i) {
                const Multiplier beside = i < p.size() ? p[i] : p.back();
                for (Multiplier v : values_near(beside, step)) {
                    Progression q = p;
                    q.insert(q.begin() + static_cast<std::ptrdiff_t>(i), v);
                    add(std::move(q));
                }
            }
        }
        return found;
    }

private:
    // The multiples of `step` up to `largest`, every one of them or, above
    // every_value_up_to of them, a grid: the first every_value_up_to, then
    // a geometric series on to the largest.
    std::vector<Multiplier> grid_of(Multiplier step) const {
        const Multiplier count = largest_ / step;
        std::vector<Multiplier> grid;
        for (Multiplier v = 1; v <= std::min(count, every_value_up_to); ++v) grid.push_back(v * step);
        if (count > every_value_up_to) {
            for (double v = 16; v < count; v *= 1.2) grid.push_back(static_cast<Multiplier>(std::lround(v)) * step);
            grid.push_back(count * step);
            std::sort(grid.begin(), grid.end());
            grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
        }
        return grid;
    }

    // The ladder's step `at` as the Fibonacci rule makes it from the entries before it.
    static Multiplier fibonacci_next(const Progression& p, std::size_t at) {
        if (at == 1) return std::max<Multiplier>(p[0], 1);
        const std::uint64_t sum = std::uint64_t{p[at - 1]} + p[at - 2];
        return sum > largest_multiplier ? 0 : static_cast<Multiplier>(sum);  // 0: no entry of the space
    }

    bool never_placed(Multiplier m) const noexcept {
        return 2 * round2(base_unit_ * static_cast<double>(m)) > widest_bet_;
    }

    template <class Visit>
    bool walk_tree(Progression& prefix, std::size_t depth, const std::vector<Multiplier>& values, Visit& visit) const {
        for (Multiplier v : values) {
            prefix.push_back(v);
            bool go_on = visit(static_cast<const Progression&>(prefix));
            if (go_on && prefix.size() < depth && !covers(v)) go_on = walk_tree(prefix, depth, values, visit);
            prefix.pop_back();
            if (!go_on) return false;
        }
        return true;
    }

    double base_unit_;
    std::size_t max_length_;
    Multiplier largest_;
    double covering_threshold_ = 0;
    double widest_bet_ = 0;
    std::vector<Multiplier> grid_;  // grid_of(1)
    Multiplier coarse_step_ = 1;
    bool stops_before_any_bet_ = false;
};

}  // namespace tessaro::core
