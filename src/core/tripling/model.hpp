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
// Its rules are written once, as templates on an arithmetic policy (the
// operations of DoubleMoney in core/rules/money.hpp, with `divide`, `power`
// and `exact` besides): the lines and stakes of one run's settings
// (TriplingRules, each made afresh where the runtime's expression makes it),
// the loop's test and the balances of a pass, and the loop itself
// (play_tripling). The strategy module plays them on the runtime's own
// objects, so that results and exceptions are the runtime's for any number
// type.
//
// For ints and floats this header plays them on doubles. The runtime keeps an
// int an exact int (round(int, 2) is the int itself, int - int is exact)
// until it meets a float; here every number is a double marked `integer`
// where the runtime would hold an int (AmountMoney). While such a value stays
// below 2^53 in magnitude the double is that int exactly, and each operation
// the runtime performs on ints or floats gives the same number as the double
// operation. A plan (TriplingPlan) makes the lines and stakes of a settings
// once, on those numbers. When an int would leave that range (or 2 * 3^loses
// would, past 32 losses) the run stops with TriplingEnd::hand_over and its
// state, so that the caller can carry on with the runtime's own arithmetic
// from the top of the loop.
//
// The folder builds up in this order:
//
//   model.hpp   the rules, the loop, the plan and the single run
//   memo.hpp    a bounded plan's passes memoised in cents
//   batch.hpp   many runs of one plan at once, on the memo or on doubles
#pragma once

#include "core/compiler.hpp"
#include "core/rules/amount.hpp"
#include "core/rules/money.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace tessaro::core {

inline constexpr std::uint64_t winning_numbers = 0x1ffe001ffeULL;  // bits 1 to 12 and 25 to 36

inline constexpr bool is_winning_number(int number) noexcept {
    return number >= 0 && number < 64 && ((winning_numbers >> number) & 1) != 0;
}

enum class TriplingEnd { reached, missed, hand_over, paused };

// A run at the top of its loop: the balance, and the losses in a row since
// the last win.
template <class Money>
struct TriplingStateOf {
    Money balance;
    int loses = 0;
};
using TriplingState = TriplingStateOf<Amount>;

// ---- the rules, on an arithmetic policy ----------------------------------------

// The lines and stakes of one run's settings, on the numbers of the policy
// `Arithmetic`, made at each use in the order the runtime evaluates the
// model's expressions.
template <class Arithmetic>
class TriplingRules {
public:
    using Money = typename Arithmetic::Money;

    TriplingRules(Arithmetic arithmetic, Money base_unit, Money initial_balance, Money goal, Money max_loss)
        : a_(std::move(arithmetic)),
          base_unit_(std::move(base_unit)),
          initial_balance_(std::move(initial_balance)),
          goal_(std::move(goal)),
          max_loss_(std::move(max_loss)) {}

    const Arithmetic& arithmetic() const noexcept { return a_; }

    // round(initial_balance, 2)
    Money start_balance() const { return a_.round_money(initial_balance_); }
    // base_unit * (2 * 3 ** loses): both stakes of a pass after `loses` losses
    // in a row; 3 ** loses is the streak's factor.
    Money stake(int loses) const { return stake_of_factor(streak_factor(loses)); }
    Money streak_factor(int loses) const { return a_.power(a_.whole(3), loses); }
    Money stake_of_factor(const Money& factor) const {
        const Money doubled = a_.mul(a_.whole(2), factor);
        return a_.mul(base_unit_, doubled);
    }
    // initial_balance - max_loss: the floor no stake may take the balance below.
    Money floor_base() const { return a_.sub(initial_balance_, max_loss_); }
    // initial_balance - max_loss + stake: the least balance that places the stake.
    Money floor_line(int loses) const {
        const Money floor = floor_base();
        return floor_line(floor, stake(loses));
    }
    Money floor_line(const Money& floor_base, const Money& stake) const { return a_.add(floor_base, stake); }
    // initial_balance + goal
    Money goal_line() const { return a_.add(initial_balance_, goal_); }
    // 3 * bet / 2: a win pays the winning dozen's stake back and twice it.
    Money win_return(int /*loses*/, const Money& bet) const {
        const Money tripled = a_.mul(a_.whole(3), bet);
        return a_.divide(tripled, a_.whole(2));
    }
    // Every pass can be played on these numbers.
    static constexpr bool exact_at(int /*loses*/) noexcept { return true; }

private:
    Arithmetic a_;
    Money base_unit_, initial_balance_, goal_, max_loss_;
};

// The loop's test, `balance >= floor_line and balance < goal_line`: each line
// is made only where it is compared, the goal line only once the floor holds.
template <class Arithmetic, class FloorLine, class GoalLine>
TESSARO_ALWAYS_INLINE bool tripling_goes_on(const Arithmetic& a, const typename Arithmetic::Money& balance,
                                            FloorLine&& floor_line, GoalLine&& goal_line) {
    return a.at_least(balance, floor_line()) && a.less(balance, goal_line());
}

// `balance >= goal_line`: the run that has ended reached its goal.
template <class Arithmetic, class Money = typename Arithmetic::Money>
TESSARO_ALWAYS_INLINE bool tripling_reached(const Arithmetic& a, const Money& balance, const Money& goal_line) {
    return a.at_least(balance, goal_line);
}

// round(balance - bet, 2): the balance once both stakes are down, and after a
// loss. These per-pass rules are inlined by force: the batch's loops are them.
template <class Arithmetic, class Money = typename Arithmetic::Money>
TESSARO_ALWAYS_INLINE Money tripling_after_stake(const Arithmetic& a, Money balance, Money bet) {
    return a.round_money(a.sub(balance, bet));
}

// round(after_stake + win_return, 2): the balance after a win.
template <class Arithmetic, class Money = typename Arithmetic::Money>
TESSARO_ALWAYS_INLINE Money tripling_after_win(const Arithmetic& a, Money after_stake, Money win_return) {
    return a.round_money(a.add(after_stake, win_return));
}

// One run from `state` on the lines and stakes of `model` (TriplingRules on
// any policy, or a TriplingPlan): until it ends (reached or missed), until an
// exact model meets a number it cannot hold (hand_over, with `state` at the
// top of the loop it was on), or after `max_spins` spins (paused; playing on
// resumes it). `spins()` gives each number drawn, `drawn` counts them.
template <class Model, class Spins>
TriplingEnd play_tripling(const Model& model, TriplingStateOf<typename Model::Money>& state, Spins& spins,
                          std::uint64_t max_spins, std::uint64_t& drawn) {
    using Money = typename Model::Money;
    const auto& a = model.arithmetic();
    for (std::uint64_t played = 0;; ++played) {
        if (played == max_spins) return TriplingEnd::paused;
        if (!model.exact_at(state.loses)) return TriplingEnd::hand_over;
        const bool goes_on = tripling_goes_on(
            a, state.balance, [&] { return model.floor_line(state.loses); }, [&] { return model.goal_line(); });
        if (!goes_on) {
            return tripling_reached(a, state.balance, model.goal_line()) ? TriplingEnd::reached : TriplingEnd::missed;
        }
        const Money bet = model.stake(state.loses);
        Money after_stake = tripling_after_stake(a, state.balance, bet);
        if (!a.exact(after_stake)) return TriplingEnd::hand_over;
        if (is_winning_number(spins())) {
            state.balance = tripling_after_win(a, after_stake, model.win_return(state.loses, bet));
            state.loses = 0;
        } else {
            state.balance = std::move(after_stake);
            ++state.loses;
        }
        ++drawn;
    }
}

// ---- the rules on doubles --------------------------------------------------------

// The runtime's arithmetic on ints and floats held as Amounts: an operation
// on two ints gives an int, true division a float, and round(x, 2) leaves an
// int as it is. `exact(x)`: x is still the runtime's number (an int below 2^53).
struct AmountMoney {
    using Money = Amount;
    static constexpr bool can_fail = false;

    static Amount add(Amount a, Amount b) noexcept { return {a.value + b.value, a.integer && b.integer}; }
    static Amount sub(Amount a, Amount b) noexcept { return {a.value - b.value, a.integer && b.integer}; }
    static Amount mul(Amount a, Amount b) noexcept { return {a.value * b.value, a.integer && b.integer}; }
    static Amount divide(Amount a, Amount b) noexcept { return {a.value / b.value, false}; }
    // An int to a power is a product of ints, exact while below 2^53 (by
    // squaring: every product on the way is at most the result); a float's
    // is pow()'s, as the runtime's.
    static Amount power(Amount base, int exponent) noexcept {
        if (!base.integer) return {std::pow(base.value, exponent), false};
        Amount result = whole(1);
        for (; exponent > 0; exponent >>= 1) {
            if (exponent & 1) result = mul(result, base);
            if (exponent > 1) base = mul(base, base);
        }
        return result;
    }
    static Amount whole(int n) noexcept { return {static_cast<double>(n), true}; }
    static Amount round_money(Amount x) noexcept { return x.integer ? x : Amount{round2(x.value), false}; }
    static bool at_least(Amount a, Amount b) noexcept { return a.value >= b.value; }
    static bool less(Amount a, Amount b) noexcept { return a.value < b.value; }
    static bool exact(Amount a) noexcept { return is_exact(a); }
};

// AmountMoney that notes whether every number it made is the runtime's.
class CheckedAmounts : public AmountMoney {
public:
    Amount add(Amount a, Amount b) const noexcept { return noted(AmountMoney::add(a, b)); }
    Amount sub(Amount a, Amount b) const noexcept { return noted(AmountMoney::sub(a, b)); }
    Amount mul(Amount a, Amount b) const noexcept { return noted(AmountMoney::mul(a, b)); }
    Amount divide(Amount a, Amount b) const noexcept { return noted(AmountMoney::divide(a, b)); }
    Amount power(Amount base, int exponent) const noexcept { return noted(AmountMoney::power(base, exponent)); }
    bool all_exact() const noexcept { return all_exact_; }

private:
    Amount noted(Amount x) const noexcept {
        all_exact_ = all_exact_ && is_exact(x);
        return x;
    }
    mutable bool all_exact_ = true;
};

// Everything a run computes from its four settings alone, once per settings:
// the rules' lines and stakes on doubles, for every streak of losses that
// keeps them exact.
class TriplingPlan {
public:
    using Money = Amount;
    static constexpr int max_exact_loses = 32;  // 2 * 3^32 < 2^53 < 2 * 3^33
    static constexpr int step_count = max_exact_loses + 2;
    static constexpr double bounded_limit = 0x1p42;

    struct Step {
        double threshold = 0;   // floor_line: the least balance that stakes
        double stake = 0;       // bet_amount = base_unit * (2 * 3^loses)
        double win_return = 0;  // 3 * bet_amount / 2
        bool stake_integer = false;
        bool exact = false;     // all three, and every number made on the way, are the runtime's
    };

    TriplingPlan(Amount base_unit, Amount initial_balance, Amount goal, Amount max_loss) noexcept {
        const bool inputs_exact =
            is_exact(base_unit) && is_exact(initial_balance) && is_exact(goal) && is_exact(max_loss);
        const auto checked_rules = [&] {
            return TriplingRules<CheckedAmounts>({}, base_unit, initial_balance, goal, max_loss);
        };
        Amount floor_base;
        {
            const auto rules = checked_rules();
            floor_base = rules.floor_base();
            goal_line_ = rules.goal_line().value;
            start_balance_ = rules.start_balance();
            exact_ = inputs_exact && rules.arithmetic().all_exact();
        }
        floor_base_ = floor_base.value;
        Amount factor = AmountMoney::whole(1);  // 3 ** loses, one product of ints a step
        for (int loses = 0; loses <= max_exact_loses; ++loses) {
            const auto rules = checked_rules();
            const Amount stake = rules.stake_of_factor(factor);
            const Amount threshold = rules.floor_line(floor_base, stake);
            const Amount win_return = rules.win_return(loses, stake);
            steps_[static_cast<std::size_t>(loses)] = {threshold.value, stake.value, win_return.value, stake.integer,
                                                       exact_ && rules.arithmetic().all_exact()};
            factor = AmountMoney::mul(factor, AmountMoney::whole(3));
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

    // The loop's test on doubles, and whether a run that ended there reached
    // its goal; only meaningful for an exact step.
    TESSARO_ALWAYS_INLINE bool stakes(double balance, const Step& step) const noexcept {
        return tripling_goes_on(DoubleMoney{}, balance, [&] { return step.threshold; }, [this] { return goal_line_; });
    }
    TESSARO_ALWAYS_INLINE bool reached(double balance) const noexcept {
        return tripling_reached(DoubleMoney{}, balance, goal_line_);
    }

    // The two balances a pass of `step` leads to from `balance`: the stake
    // taken (a loss) and the win paid on top. round2 leaves an int as it
    // is, so an int balance takes the same path.
    struct Balances {
        double lost;
        double won;
    };
    TESSARO_ALWAYS_INLINE static Balances balances_after(double balance, const Step& step) noexcept {
        const double lost = tripling_after_stake(DoubleMoney{}, balance, step.stake);
        return {lost, tripling_after_win(DoubleMoney{}, lost, step.win_return)};
    }

    // The plan as the model play_tripling plays: its lines and stakes as
    // Amounts (a line is only ever compared, so it is held as a float).
    class Model {
    public:
        using Money = Amount;
        explicit Model(const TriplingPlan& plan) noexcept : plan_(&plan) {}
        static AmountMoney arithmetic() noexcept { return {}; }
        bool exact_at(int loses) const noexcept { return plan_->step(loses).exact; }
        Amount floor_line(int loses) const noexcept { return {plan_->step(loses).threshold, false}; }
        Amount goal_line() const noexcept { return {plan_->goal_line(), false}; }
        Amount stake(int loses) const noexcept { return {plan_->step(loses).stake, plan_->step(loses).stake_integer}; }
        Amount win_return(int loses, Amount /*bet*/) const noexcept { return {plan_->step(loses).win_return, false}; }

    private:
        const TriplingPlan* plan_;
    };
    Model model() const noexcept { return Model(*this); }

private:
    bool exact_ = false;
    bool bounded_ = false;
    double floor_base_ = 0;
    double goal_line_ = 0;
    Amount start_balance_;
    std::array<Step, step_count> steps_{};
};

// One simulated run on a plan, played in slices of at most `max_spins` spins
// so that a caller can look up from a long run; `spins` is any callable
// giving 0 to 36.
class TriplingRun {
public:
    explicit TriplingRun(const TriplingPlan& plan) noexcept : plan_(&plan), state_{plan.start_balance(), 0} {}

    template <class Spins>
    TriplingEnd play(Spins& spins, std::uint64_t max_spins = std::numeric_limits<std::uint64_t>::max()) {
        return play_tripling(plan_->model(), state_, spins, max_spins, spins_);
    }

    const TriplingState& state() const noexcept { return state_; }
    std::uint64_t spins() const noexcept { return spins_; }

private:
    const TriplingPlan* plan_;
    TriplingState state_;
    std::uint64_t spins_ = 0;
};

}  // namespace tessaro::core
