// The best chance that any betting system can give of reaching a goal line
// before a loss floor, for a player who at each spin either stops or stakes a
// whole number of chips on one bet of the table: one of the seven kinds of
// the table-limit record, or this strategy's own bet, an equal stake on each
// of two dozens. A stake never lets a loss pass the floor and never exceeds
// its kind's table maximum. Whatever a system remembers of the past, no
// system of such bets does better than the best rule of the balance alone
// (a Markov decision process), so the strategy is bounded by this figure.
//
// States are balances on the chip lattice: n chips above the lowest balance
// the floor allows, 0 <= n < target, where `target` is the first lattice
// balance at or above the goal line (chance 1 there and above). From n = 0 no
// bet is possible (chance 0). Every bet moves n one way on a win and the
// other on a loss, and every loss has a positive chance, so every policy
// ends with probability 1: the Bellman equation has one solution, and
// stopping below the goal line is never better than betting (it gives 0).
//
// Method: modified policy iteration. Each improved policy is evaluated
// roughly by in-place sweeps, which keep every chance a lower bound of the
// best; a policy that no longer changes is evaluated exactly and is the
// answer if no bet improves on those exact chances. A policy's chances are
// solved exactly by state reduction (state_reduction.hpp: each balance links
// to one balance above and one below), which rounding cannot cancel. The
// improvement step looks at every allowed stake of every kind; the chance is
// non-decreasing in the balance (a richer player can copy a poorer one), so a
// stake larger than the smallest one that reaches the goal line on a win only
// loses more on a loss and is never looked at. A policy changes only
// where another bet is better by more than `improvement_tolerance`, which
// ends the iteration on rounding noise; the result satisfies the Bellman
// equation to that tolerance, and the solve checks its own invariants (the
// fair-game bound n / target at every balance, monotonicity) before it
// returns.
//
// The folder builds up in this order:
//
//   state_reduction.hpp  the exact chances of a walk that moves one way or the other
//   solver.hpp           the bets, the settings, and the best play by policy iteration
#pragma once

#include "core/best_play/state_reduction.hpp"
#include "core/exact/limits.hpp"
#include "core/rules/money.hpp"
#include "core/rules/money_checks.hpp"
#include "core/rules/table_limits.hpp"
#include "core/rules/wheel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro::core {

// A kind of bet: one of the table-limit record's seven, numbered by its
// position there, or after them the strategy's own bet on two dozens.
enum class BetKind : std::uint8_t { two_dozens = table_limit_kinds };
constexpr BetKind bet_kind(TableLimitKind kind) noexcept { return static_cast<BetKind>(record_position(kind)); }

struct BetShape {
    std::string_view name;
    int winning_pockets;
    int pays;    // net chips won per chip of stake
    int outlay;  // chips lost per chip of stake: 2 for a stake on each of two dozens
    std::size_t limit_position;  // where its maximum stands in the table-limit record
};

// A bet of one of the record's kinds, named as the record names it.
constexpr BetShape record_bet(TableLimitKind kind, int winning_pockets, int pays) noexcept {
    return {table_limit_name(kind), winning_pockets, pays, 1, record_position(kind)};
}

// The seven kinds of the table-limit record in its order, then the two-dozen
// bet, whose stake is the stake on each dozen and whose maximum is a dozen's.
inline constexpr std::array<BetShape, 8> bet_shapes{{
    record_bet(TableLimitKind::straight_up, 1, 35),
    record_bet(TableLimitKind::split, 2, 17),
    record_bet(TableLimitKind::street, 3, 11),
    record_bet(TableLimitKind::corner, 4, 8),
    record_bet(TableLimitKind::double_street, 6, 5),
    record_bet(TableLimitKind::dozen_or_column, 12, 2),
    record_bet(TableLimitKind::even_chance, 18, 1),
    {"two_dozens", 24, 1, 2, record_position(TableLimitKind::dozen_or_column)},
}};

inline const BetShape& shape_of(BetKind kind) noexcept { return bet_shapes[static_cast<std::size_t>(kind)]; }

struct BestPlaySettings {
    double balance = 0;
    double goal = 0;
    double loss_limit = 0;
    double chip = 1;
    std::array<double, table_limit_kinds> table_max{500, 500, 500, 500, 500, 500, 500};
    Wheel wheel = Wheel::single_zero;
};

struct ChipBet {
    BetKind kind;
    std::int64_t stake;  // in chips
    friend bool operator==(const ChipBet&, const ChipBet&) = default;
};

struct BestPlay {
    std::int64_t start = 0;   // the balance, in chips above the lowest balance
    std::int64_t target = 0;  // the first balance at or above the goal line, likewise
    double goal = 0;          // the best chance from the balance
    double fair_bound = 0;    // (balance - floor) / (goal line - floor)
    std::vector<double> chance;                 // by chips above the lowest balance, 0 .. target
    std::vector<std::optional<ChipBet>> bets;   // the best bet at each balance below the target
    std::optional<ChipBet> first_bet() const { return start < target ? bets[static_cast<std::size_t>(start)] : std::nullopt; }

    // Money at n chips above the lowest balance, and of a stake of `chips`:
    // in whole cents when the balance and the chip are whole cents.
    double balance = 0;
    double chip = 1;
    bool in_cents = false;
    double balance_at(std::int64_t n) const { return money(balance + static_cast<double>(n - start) * chip); }
    double amount(std::int64_t chips) const { return money(static_cast<double>(chips) * chip); }
    double money(double x) const { return in_cents ? round2(x) : x; }
};

// Balances on the chip lattice from the floor to the goal line; the work
// grows with their square: 12,000 take about 1.5 s here, 20,000 about 5 s.
inline constexpr double default_best_play_state_cap = 15000;
// Entries of the eliminated linear system (about 25 bytes each): low table
// maxima on many balances fill a wide band.
inline constexpr double default_best_play_fill_cap = 1e7;
inline constexpr double improvement_tolerance = 4e-15;

namespace best_play_detail {

inline bool whole_cents(double x) noexcept {
    const double cents = x * 100;
    return std::fabs(cents - std::nearbyint(cents)) <= 1e-9 * std::max(1.0, std::fabs(cents));
}

// Whole chips in an amount, forgiving the binary representation of decimal
// chips (0.3 / 0.1 is 2.9999999999999996).
inline double chips_down(double amount, double chip) noexcept {
    const double x = amount / chip;
    return std::floor(x + 1e-9 * std::max(1.0, x));
}
inline double chips_up(double amount, double chip) noexcept {
    const double x = amount / chip;
    return std::ceil(x - 1e-9 * std::max(1.0, x));
}

struct Move {
    std::int8_t kind = -1;  // none: no bet is possible
    std::int64_t stake = 0;
};

}  // namespace best_play_detail

inline std::optional<std::string> best_play_problem(const BestPlaySettings& s) {
    if (auto problem = limits_problem(s.balance, s.goal, s.loss_limit)) return problem;
    if (auto problem = stake_unit_problem("chip", s.chip)) return problem;
    for (double m : s.table_max) {
        if (!(m >= 0)) return "every table maximum must be an amount of at least 0";
    }
    return wheel_problem(s.wheel);
}

class BestPlaySolver {
public:
    explicit BestPlaySolver(const BestPlaySettings& s, double state_cap = default_best_play_state_cap,
                            double fill_cap = default_best_play_fill_cap)
        : fill_cap_(fill_cap), balance_(s.balance), chip_(s.chip) {
        if (const auto problem = best_play_problem(s)) throw std::invalid_argument(*problem);
        const double losable = best_play_detail::chips_down(s.loss_limit, s.chip);
        const double to_gain = best_play_detail::chips_up(s.goal, s.chip);
        if (!(losable + to_gain <= state_cap)) {
            const double balances = losable + to_gain;
            throw std::length_error("these settings have " +
                                    (balances < 1e15 ? std::to_string(std::llround(balances)) : "over 10^15") +
                                    " balances from the floor to the goal line, over the limit of " +
                                    std::to_string(std::llround(state_cap)) + "; take a larger chip");
        }
        start_ = static_cast<std::int64_t>(losable);
        target_ = start_ + static_cast<std::int64_t>(to_gain);
        fair_bound_ = s.goal > 0 ? s.loss_limit / (s.loss_limit + s.goal) : 1.0;
        const double pockets = pockets_of(s.wheel);
        for (std::size_t k = 0; k < bet_shapes.size(); ++k) {
            const BetShape& shape = bet_shapes[k];
            win_[k] = shape.winning_pockets / pockets;
            loss_[k] = (pockets - shape.winning_pockets) / pockets;
            const double limit = best_play_detail::chips_down(s.table_max[shape.limit_position], s.chip);
            most_chips_[k] = static_cast<std::int64_t>(std::min(limit, static_cast<double>(target_)));
        }
    }

    // `interrupted()` is asked every few dozen balances of each pass over
    // them and between stretches of the exact elimination; true ends the
    // solve with SolveInterrupted.
    void set_interrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

    BestPlay solve() {
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(target_, 0));
        chance_.assign(size + 1, 0.0);
        chance_[size] = 1.0;
        moves_.assign(size, {});
        // A start close to the answer: three in-place sweeps from the top down,
        // where each balance sees the fresh chances of those above it.
        for (int sweep = 0; sweep < 3; ++sweep) {
            for (std::int64_t n = target_ - 1; n >= 1; --n) {
                check_interrupt_at(n);
                const auto [move, value] = best_move(n, {});
                moves_[static_cast<std::size_t>(n)] = move;
                chance_[static_cast<std::size_t>(n)] = value;
            }
        }
        // Each improved policy is evaluated roughly, by in-place sweeps; only a
        // policy that no longer changes is solved exactly, and it is the answer
        // when its exact chances show no better bet anywhere.
        constexpr int most_rounds = 1000;
        for (int round = 0;; ++round) {
            if (round == most_rounds) throw std::logic_error("the best play did not settle");
            if (!improve()) {
                evaluate();
                if (!improve()) break;
            }
            sweep_policy();
        }
        check_invariants();

        BestPlay result;
        result.balance = balance_;
        result.chip = chip_;
        result.in_cents = best_play_detail::whole_cents(balance_) && best_play_detail::whole_cents(chip_);
        result.start = start_;
        result.target = target_;
        result.fair_bound = fair_bound_;
        result.goal = start_ >= target_ ? 1.0 : chance_[static_cast<std::size_t>(start_)];
        result.chance = chance_;
        result.bets.reserve(size);
        for (const auto& move : moves_) {
            if (move.kind < 0) {
                result.bets.emplace_back();
            } else {
                result.bets.push_back(ChipBet{static_cast<BetKind>(move.kind), move.stake});
            }
        }
        return result;
    }

private:
    using Move = best_play_detail::Move;

    void check_interrupt() const {
        if (interrupted_ && interrupted_()) throw SolveInterrupted{};
    }
    // In a pass over the balances, at every 64th balance `n`.
    void check_interrupt_at(std::int64_t n) const {
        if (n % 64 == 0) check_interrupt();
    }

    double value_of(std::int64_t n, std::size_t k, std::int64_t stake) const noexcept {
        const BetShape& shape = bet_shapes[k];
        const std::int64_t up = std::min(target_, n + shape.pays * stake);
        return win_[k] * chance_[static_cast<std::size_t>(up)] +
               loss_[k] * chance_[static_cast<std::size_t>(n - shape.outlay * stake)];
    }

    // The stakes of kind k worth a look at balance n: at most the table's
    // maximum, a loss that stays above the floor, and up to the first stake
    // whose win reaches the target.
    std::int64_t most_stake(std::int64_t n, std::size_t k) const noexcept {
        const BetShape& shape = bet_shapes[k];
        const std::int64_t reaching = (target_ - n + shape.pays - 1) / shape.pays;
        return std::min({most_chips_[k], n / shape.outlay, reaching});
    }

    // The best chance of any bet at balance n.
    double best_value(std::int64_t n) const noexcept {
        double best = 0;
        for (std::size_t k = 0; k < bet_shapes.size(); ++k) {
            const BetShape& shape = bet_shapes[k];
            const std::int64_t most = most_stake(n, k);
            if (most < 1) continue;
            // Only the last stake can win past the target.
            const double* above = &chance_[static_cast<std::size_t>(n)];
            const double p = win_[k], q = loss_[k];
            const std::int64_t w = shape.pays, o = shape.outlay;
            // Four running maxima, so that the comparisons do not wait on each other.
            double lanes[4] = {best, best, best, best};
            std::int64_t stake = 1;
            for (; stake + 3 < most; stake += 4) {
                for (int lane = 0; lane < 4; ++lane) {
                    lanes[lane] = std::max(lanes[lane], p * above[w * (stake + lane)] + q * above[-o * (stake + lane)]);
                }
            }
            for (; stake < most; ++stake) lanes[0] = std::max(lanes[0], p * above[w * stake] + q * above[-o * stake]);
            best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
            best = std::max(best, value_of(n, k, most));
        }
        return best;
    }

    // `keep` while it is within the tolerance of the best bet; otherwise the
    // first bet, in the order of bet_shapes and of rising stakes, within half
    // the tolerance of the best, so that every change gains more than rounding
    // noise and the iteration ends.
    std::pair<Move, double> best_move(std::int64_t n, Move keep) const noexcept {
        const double best = best_value(n);
        if (keep.kind >= 0) {
            const double kept = value_of(n, static_cast<std::size_t>(keep.kind), keep.stake);
            if (kept >= best - improvement_tolerance) return {keep, kept};
        }
        for (std::size_t k = 0; k < bet_shapes.size(); ++k) {
            const std::int64_t most = most_stake(n, k);
            for (std::int64_t stake = 1; stake <= most; ++stake) {
                const double value = value_of(n, k, stake);
                if (value >= best - improvement_tolerance / 2) return {{static_cast<std::int8_t>(k), stake}, value};
            }
        }
        return {Move{}, 0.0};  // no bet is possible
    }

    bool improve() {
        bool changed = false;
        for (std::int64_t n = 1; n < target_; ++n) {
            check_interrupt_at(n);
            Move& current = moves_[static_cast<std::size_t>(n)];
            const Move better = best_move(n, current).first;
            if (better.kind != current.kind || better.stake != current.stake) {
                current = better;
                changed = true;
            }
        }
        return changed;
    }

    // In-place sweeps of the current policy, from the top down, until they
    // change little. The chances only rise and stay below the policy's own
    // (they start below what the policy makes of them), so they remain lower
    // bounds of the best.
    void sweep_policy() {
        constexpr int most_sweeps = 64;
        for (int sweep = 0; sweep < most_sweeps; ++sweep) {
            double change = 0;
            for (std::int64_t n = target_ - 1; n >= 1; --n) {
                check_interrupt_at(n);
                const Move move = moves_[static_cast<std::size_t>(n)];
                if (move.kind < 0) continue;
                double& chance = chance_[static_cast<std::size_t>(n)];
                const double value = value_of(n, static_cast<std::size_t>(move.kind), move.stake);
                change = std::max(change, value - chance);
                chance = std::max(chance, value);
            }
            if (change < 1e-13) return;
        }
    }

    // The chances of the current policy, solved exactly.
    void evaluate() {
        const auto move_of = [this](std::int64_t n) -> std::optional<WalkMove> {
            const Move move = moves_[static_cast<std::size_t>(n)];
            if (move.kind < 0) return std::nullopt;
            const auto k = static_cast<std::size_t>(move.kind);
            return WalkMove{n - bet_shapes[k].outlay * move.stake, loss_[k], n + bet_shapes[k].pays * move.stake,
                            win_[k]};
        };
        if (!goal_chances_by_state_reduction(target_, move_of, fill_cap_, chance_, [this] { check_interrupt(); })) {
            throw std::length_error("the exact solve of these settings needs more than " +
                                    std::to_string(std::llround(fill_cap_)) +
                                    " entries of its linear system; take a larger chip");
        }
    }

    void check_invariants() const {
        constexpr double slack = 1e-12;
        for (std::size_t n = 1; n < chance_.size(); ++n) {
            const double fair = static_cast<double>(n) / static_cast<double>(target_);
            if (chance_[n] > fair + slack) throw std::logic_error("the best play beats a fair game");
            if (chance_[n] + slack < chance_[n - 1]) throw std::logic_error("the best play falls as the balance rises");
        }
    }

    double fill_cap_;
    double balance_;
    double chip_;
    std::int64_t start_ = 0;
    std::int64_t target_ = 0;
    double fair_bound_ = 0;
    std::array<double, bet_shapes.size()> win_{};
    std::array<double, bet_shapes.size()> loss_{};
    std::array<std::int64_t, bet_shapes.size()> most_chips_{};
    std::vector<double> chance_;
    std::vector<Move> moves_;
    std::function<bool()> interrupted_;
};

inline BestPlay best_possible(const BestPlaySettings& s, double state_cap = default_best_play_state_cap) {
    return BestPlaySolver(s, state_cap).solve();
}

}  // namespace tessaro::core
