// The tripling model, the host's simulated run: a two-dozen model that stakes
// base_unit * 3^loses on the first and on the third dozen, tripling after
// every loss, until the balance reaches the goal line or the next stake no
// longer fits above the loss floor.
//
//     balance = round(initial_balance, 2); loses = 0
//     while balance >= initial_balance - max_loss + base_unit * (2 * 3 ** loses)
//           and balance < initial_balance + goal:
//         bet_amount = base_unit * (2 * 3 ** loses)
//         balance = round(balance - bet_amount, 2)
//         if spin() wins:  balance = round(balance + 3 * bet_amount / 2, 2); loses = 0
//         else:            loses += 1
//     reached = balance >= initial_balance + goal
//
// The host passes ints as well as floats, and the runtime keeps an int an
// exact int (round(int, 2) is the int itself, int - int is exact) until it
// meets a float. Here every number is a double marked `integer` where the
// runtime would hold an int. While such a value stays below 2^53 in magnitude
// the double is that int exactly, and each operation the runtime performs on
// ints or floats gives the same number as the double operation. When an int
// result would leave that range (or 2 * 3^loses would, past 32 losses) the run
// stops with TriplingEnd::hand_over and its state, so that the caller can
// carry on with the runtime's own arithmetic from the top of the loop.
//
// The plan and the single run are here; tripling_memo.hpp memoises the
// passes in cents, tripling_batch.hpp plays many runs at once.
#pragma once

#include "core/rules/amount.hpp"
#include "core/rules/money.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tessaro::core {

inline constexpr std::uint64_t winning_numbers = 0x1ffe001ffeULL;  // bits 1 to 12 and 25 to 36

inline constexpr bool is_winning_number(int number) noexcept {
    return number >= 0 && number < 64 && ((winning_numbers >> number) & 1) != 0;
}

enum class TriplingEnd { reached, missed, hand_over, paused };

struct TriplingState {
    Amount balance;
    int loses = 0;
};

// Everything a run computes from its four settings alone, once per settings.
class TriplingPlan {
public:
    static constexpr int max_exact_loses = 32;  // 2 * 3^32 < 2^53 < 2 * 3^33
    static constexpr int step_count = max_exact_loses + 2;
    static constexpr double bounded_limit = 0x1p42;

    struct Step {
        double threshold = 0;   // initial_balance - max_loss + bet_amount: the least balance that stakes
        double stake = 0;       // bet_amount = base_unit * (2 * 3^loses)
        double win_return = 0;  // 3 * bet_amount / 2
        bool stake_integer = false;
        bool exact = false;     // all three are the runtime's values
    };

    TriplingPlan(Amount base_unit, Amount initial_balance, Amount goal, Amount max_loss) noexcept {
        const bool inputs_exact =
            is_exact(base_unit) && is_exact(initial_balance) && is_exact(goal) && is_exact(max_loss);
        const Amount floor_base = difference(initial_balance, max_loss);
        const Amount goal_line = sum(initial_balance, goal);
        exact_ = inputs_exact && is_exact(floor_base) && is_exact(goal_line);
        floor_base_ = floor_base.value;
        goal_line_ = goal_line.value;
        start_balance_ = {initial_balance.integer ? initial_balance.value : round2(initial_balance.value),
                          initial_balance.integer};

        double doubled_power = 2;  // 2 * 3^loses, exact throughout
        for (int loses = 0; loses <= max_exact_loses; ++loses, doubled_power *= 3) {
            const Amount stake = product(base_unit, {doubled_power, true});
            const Amount threshold = sum(floor_base, stake);
            const Amount tripled = product({3, true}, stake);
            steps_[static_cast<std::size_t>(loses)] = {
                threshold.value, stake.value, tripled.value / 2, stake.integer,
                exact_ && is_exact(stake) && is_exact(threshold) && is_exact(tripled)};
        }
        // The last step stays inexact: it stands for every longer streak.

        // With a positive stake a pass needs floor_base + stake <= balance <
        // goal_line, so every value it computes lies between floor_base and
        // goal_line + (goal_line - floor_base) / 2, up to rounding.
        const double reach = std::fmax(std::fabs(floor_base_), std::fabs(goal_line_) + std::fabs(span()));
        bounded_ = exact_ && base_unit.value > 0 && base_unit.value < bounded_limit && reach < bounded_limit &&
                   std::fabs(start_balance_.value) < bounded_limit;
    }

    bool exact() const noexcept { return exact_; }
    // Finite values, a positive base unit and every value of every pass
    // below 2^42 in magnitude: far inside round2's fast path and the exact
    // range of ints.
    bool bounded() const noexcept { return bounded_; }
    Amount start_balance() const noexcept { return start_balance_; }
    double floor_base() const noexcept { return floor_base_; }
    double goal_line() const noexcept { return goal_line_; }
    double span() const noexcept { return goal_line_ - floor_base_; }
    const Step& step(int loses) const noexcept {
        return steps_[static_cast<std::size_t>(loses <= max_exact_loses ? loses : max_exact_loses + 1)];
    }

    // The loop test of the runtime; only meaningful for an exact step.
    bool stakes(double balance, const Step& step) const noexcept {
        return balance >= step.threshold && balance < goal_line_;
    }

    // The two balances a pass of `step` leads to from `balance`: the stake
    // taken (a loss) and the win paid on top. Every way of playing a run
    // computes its passes here. round2 leaves an int as it is, so an int
    // balance takes the same path.
    struct Balances {
        double lost;
        double won;
    };
    static Balances balances_after(double balance, const Step& step) noexcept {
        const double lost = round2(balance - step.stake);
        return {lost, round2(lost + step.win_return)};
    }

    // One pass of the loop on `state` with the spin from `spins`; the loop
    // test is the caller's. False, with `state` untouched, when the new
    // balance would be an int beyond the exact range.
    template <class Spins>
    bool stake_and_spin(TriplingState& state, const Step& step, Spins& spins) const {
        const Amount after_stake = difference(state.balance, {step.stake, step.stake_integer});
        if (!is_exact(after_stake)) return false;
        const Balances after = balances_after(state.balance.value, step);
        if (is_winning_number(spins())) {
            state.balance = {after.won, false};
            state.loses = 0;
        } else {
            state.balance = {after.lost, after_stake.integer};
            ++state.loses;
        }
        return true;
    }

private:
    static Amount sum(Amount a, Amount b) noexcept { return {a.value + b.value, a.integer && b.integer}; }
    static Amount difference(Amount a, Amount b) noexcept { return {a.value - b.value, a.integer && b.integer}; }
    static Amount product(Amount a, Amount b) noexcept { return {a.value * b.value, a.integer && b.integer}; }

    bool exact_ = false;
    bool bounded_ = false;
    double floor_base_ = 0;
    double goal_line_ = 0;
    Amount start_balance_;
    std::array<Step, step_count> steps_{};
};

// One simulated run, played in slices of at most `max_spins` spins so that a
// caller can look up from a long run; `spins` is any callable giving 0 to 36.
class TriplingRun {
public:
    explicit TriplingRun(const TriplingPlan& plan) noexcept : plan_(&plan), state_{plan.start_balance(), 0} {}

    template <class Spins>
    TriplingEnd play(Spins& spins, std::uint64_t max_spins = std::numeric_limits<std::uint64_t>::max()) {
        if (!plan_->exact()) return TriplingEnd::hand_over;
        for (std::uint64_t played = 0;; ++played) {
            const TriplingPlan::Step& step = plan_->step(state_.loses);
            if (!step.exact) return TriplingEnd::hand_over;
            if (!plan_->stakes(state_.balance.value, step)) {
                return state_.balance.value >= plan_->goal_line() ? TriplingEnd::reached : TriplingEnd::missed;
            }
            if (played == max_spins) return TriplingEnd::paused;
            if (!plan_->stake_and_spin(state_, step, spins)) return TriplingEnd::hand_over;
            ++spins_;
        }
    }

    const TriplingState& state() const noexcept { return state_; }
    std::uint64_t spins() const noexcept { return spins_; }

private:
    const TriplingPlan* plan_;
    TriplingState state_;
    std::uint64_t spins_ = 0;
};

}  // namespace tessaro::core
