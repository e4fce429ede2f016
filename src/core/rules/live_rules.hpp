// The live strategy's money rules, each written once: the limits, the stake
// of a pass, the three checks before a bet, taking the stake, the settlement
// of a win or a loss, the two checks after the result, and the outcome label.
//
// The rules are templates on an arithmetic policy (see DoubleMoney in
// core/rules/money.hpp): the live run plays them on the runtime's own numbers, so an
// int, a Decimal or a Fraction balance stays one; the Monte Carlo and the
// exact odds play them on doubles. Every amount the rules make is rounded to
// cents by the policy's round(x, 2), and every limit is compared as such an
// amount: the goal line is round(start + goal, 2) and the loss floor
// round(start - max_loss, 2), so a balance of 26.74 sits exactly on the floor
// of 36.74 - 10 (26.740000000000002 unrounded) and 51.51 exactly on the goal
// line of 31.51 + 20.
//
// This folder holds the strategy's rules, each in one place, in the order
// they build on each other:
//
//   amount.hpp            the runtime's ints and floats as the C++ paths hold them
//   money.hpp             round(x, 2) as the runtime rounds, and the policy on doubles
//   wheel.hpp             the two wheels and a bet on two dozens
//   money_checks.hpp      the amounts every solve and simulation refuses
//   ladder.hpp            the stake ladder, the covering step and the walk on it
//   dozens.hpp            dozens, and the hot and ftw picks from a window
//   pairs.hpp             the modes, the window, the first pair, the pass's pair
//   run_options.hpp       the words of the settings: the modes, true and false
//   table_limits.hpp      the host's table-limit record and the table's rule
//   base_unit_search.hpp  the host's search: which candidates play, which wins
//   live_rules.hpp        the money rules of a run: stake, checks, settlement, label
#pragma once

#include "core/compiler.hpp"
#include "core/rules/ladder.hpp"
#include "core/rules/money.hpp"
#include "core/rules/money_checks.hpp"
#include "core/rules/table_limits.hpp"
#include "core/rules/wheel.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaro::core {

// Why a run ended, in the order of the end checks.
enum class StopReason {
    goal,             // the balance reached the goal line
    loss_limit_stop,  // the next bet would take the balance past the loss floor
    table_max_stop,   // the next stake per dozen is above the table's maximum
    lost,             // the balance itself fell past the loss floor
};
inline constexpr std::size_t stop_reason_count = 4;
inline constexpr std::array<const char*, stop_reason_count> stop_reason_keys = {"goal", "loss_limit_stop",
                                                                                "table_max_stop", "lost"};

// The host's outcome labels, in the order the end of the run tests them.
enum class Outcome { won, lost, tied, table_limit };
inline constexpr std::size_t outcome_count = 4;
inline constexpr std::array<const char*, outcome_count> outcome_labels = {"Won", "Lost", "Tied", "Table Limit"};

inline const char* label_of(Outcome outcome) noexcept { return outcome_labels[static_cast<std::size_t>(outcome)]; }

// What a pass stakes, and the balance once the stake is taken.
template <class Money>
struct PassStake {
    std::size_t step = 0;
    Money per_dozen{};    // round(base_unit * fib[step], 2)
    Money bet_amount{};   // round(2 * per_dozen, 2), both dozens
    Money after_stake{};  // round(balance - bet_amount, 2)
};

// The money of a run between passes: the peak starts at the start balance
// and only rises, only after a win.
template <class Money>
struct RunMoney {
    Money balance;
    Money peak;
    LadderWalk walk;
};

// The stake on each dozen at `step` of the ladder.
template <class Arithmetic, class Money = typename Arithmetic::Money>
Money stake_per_dozen_at(const Arithmetic& a, const Money& base_unit, std::span<const double> fib, std::size_t step) {
    return a.round_money(a.mul(base_unit, a.number(fib[step])));
}

// The stake of a pass from the walk's step, on the numbers of `a`. The rules
// that run on every pass are inlined by force: the Monte Carlo's loop is them.
// On doubles, `running_max` (running_maximum of the walk's ladder, or empty)
// finds the covering step in O(log n).
template <class Arithmetic, class Money = typename Arithmetic::Money>
TESSARO_ALWAYS_INLINE PassStake<Money> stake_of_pass(const Arithmetic& a, const Money& base_unit,
                                                    const Money& balance, const Money& peak, const LadderWalk& walk,
                                                    std::span<const double> running_max = {}) {
    const bool below_peak = !a.at_least(balance, peak);
    std::size_t safest = 0;
    if (below_peak) {
        // The walk's ladder is never empty, so the index is a step.
        if constexpr (std::same_as<Arithmetic, DoubleMoney>) {
            // Only min(step, safest) is staked, so the search looks no higher
            // than the walk's step (a step 0 needs none): it finds the same
            // first covering step there, or ends on the walk's step.
            const std::size_t reach = walk.step() + 1;
            if (reach > 1) {
                safest = static_cast<std::size_t>(safest_index_by_search(
                    walk.fib().first(reach), running_max.empty() ? running_max : running_max.first(reach), base_unit,
                    balance, peak));
            }
        } else {
            safest = static_cast<std::size_t>(safest_index_for_peak(a, walk.fib(), base_unit, balance, peak));
        }
    }
    const std::size_t step = walk.staked_step(below_peak, safest);
    PassStake<Money> pass{step, stake_per_dozen_at(a, base_unit, walk.fib(), step), {}, {}};
    pass.bet_amount = a.round_money(a.mul(a.whole(2), pass.per_dozen));
    pass.after_stake = a.round_money(a.sub(balance, pass.bet_amount));
    return pass;
}

// A policy whose numbers may be plain doubles underneath says so with
// as_double (the double, when the number is one the runtime computes with as
// it would with that double) and from_double; the stake of a pass, the one
// rule with a loop over the ladder, is then computed on doubles.
template <class Arithmetic>
concept HasExactDoubles = requires(const Arithmetic& a, const typename Arithmetic::Money& m) {
    { a.as_double(m) } -> std::same_as<std::optional<double>>;
    { a.from_double(0.0) } -> std::same_as<typename Arithmetic::Money>;
};

template <class Arithmetic>
class LiveRules {
public:
    using Money = typename Arithmetic::Money;

    // The money arguments as given; the run rounds them to cents here. With
    // an arithmetic that can fail, the limits are made where the run first
    // compares with them, so an error surfaces at the step that meets it.
    LiveRules(Arithmetic arithmetic, std::vector<double> fib, Money base_unit, const Money& initial_balance,
              const Money& goal, const Money& max_loss)
        : a_(std::move(arithmetic)),
          fib_(std::move(fib)),
          running_max_(running_maximum(fib_)),
          base_unit_(std::move(base_unit)),
          start_(a_.round_money(initial_balance)),
          max_loss_(a_.round_money(max_loss)),
          goal_(a_.round_money(goal)) {
        if constexpr (!Arithmetic::can_fail) {
            loss_floor_ = made_loss_floor();
            goal_line_ = made_goal_line();
        }
    }

    const Arithmetic& arithmetic() const noexcept { return a_; }
    std::span<const double> fib() const noexcept { return fib_; }
    std::span<const double> running_max() const noexcept { return running_max_; }
    std::size_t last_step() const noexcept { return fib_.size() - 1; }
    const Money& base_unit() const noexcept { return base_unit_; }
    const Money& start() const noexcept { return start_; }
    const Money& goal() const noexcept { return goal_; }
    const Money& max_loss() const noexcept { return max_loss_; }

    TESSARO_ALWAYS_INLINE const Money& loss_floor() const {
        return made_once(loss_floor_, [this] { return made_loss_floor(); });
    }
    TESSARO_ALWAYS_INLINE const Money& goal_line() const {
        return made_once(goal_line_, [this] { return made_goal_line(); });
    }

    // A run's money before its first pass; `walk` is on this ladder.
    RunMoney<Money> start_money() const { return {start_, start_, LadderWalk(fib_)}; }

    TESSARO_ALWAYS_INLINE PassStake<Money> stake_of_pass(const RunMoney<Money>& m) const {
        if constexpr (HasExactDoubles<Arithmetic>) {
            const auto unit = a_.as_double(base_unit_);
            const auto balance = unit ? a_.as_double(m.balance) : std::nullopt;
            const auto peak = balance ? a_.as_double(m.peak) : std::nullopt;
            if (peak) {
                const auto pass = core::stake_of_pass(DoubleMoney{}, *unit, *balance, *peak, m.walk, ladder_maxima(m.walk));
                return {pass.step, a_.from_double(pass.per_dozen), a_.from_double(pass.bet_amount),
                        a_.from_double(pass.after_stake)};
            }
        }
        // Only doubles search with the running maximum; other numbers ignore it.
        return core::stake_of_pass(a_, base_unit_, m.balance, m.peak, m.walk, ladder_maxima(m.walk));
    }

    // The three checks before the bet, in the run's order. `table_limit_ok`
    // (the stake per dozen -> whether the table takes it) is asked only when
    // the first two pass: the live run asks the host there.
    template <class TableLimitOk>
    TESSARO_ALWAYS_INLINE std::optional<StopReason> before_bet(const Money& balance, const PassStake<Money>& pass,
                                                               TableLimitOk&& table_limit_ok) const {
        if (a_.less(pass.after_stake, loss_floor())) return StopReason::loss_limit_stop;
        if (a_.at_least(balance, goal_line())) return StopReason::goal;
        if (!table_limit_ok(pass.per_dozen)) return StopReason::table_max_stop;
        return std::nullopt;
    }

    // Betting takes both stakes from the balance.
    static void take_stake(RunMoney<Money>& m, const PassStake<Money>& pass) { m.balance = pass.after_stake; }

    // The result of a pass that bet. A win pays three stakes (the stake back
    // and twice that); a win at or above the peak makes it the new peak and
    // returns to the first step; a loss climbs a step. Whether the balance
    // stands at its peak after a win.
    TESSARO_ALWAYS_INLINE bool settle(RunMoney<Money>& m, const PassStake<Money>& pass, bool won) const {
        if (!won) {
            m.walk.after_loss();
            return false;
        }
        m.balance = a_.round_money(a_.add(m.balance, a_.round_money(a_.mul(a_.whole(3), pass.per_dozen))));
        const bool new_peak = a_.at_least(m.balance, m.peak);
        if (new_peak) m.peak = m.balance;
        m.walk.after_win(new_peak);
        return new_peak;
    }

    // The two checks after the result.
    TESSARO_ALWAYS_INLINE std::optional<StopReason> after_result(const Money& balance) const {
        if (a_.less(balance, loss_floor())) return StopReason::lost;
        if (a_.at_least(balance, goal_line())) return StopReason::goal;
        return std::nullopt;
    }

    // The label the host records for a run that ended at `final_balance`:
    // "Table Limit" for every end neither at the goal nor past the loss floor.
    Outcome outcome(const Money& final_balance) const {
        if (a_.at_least(final_balance, goal_line())) return Outcome::won;
        if (a_.less(final_balance, loss_floor())) return Outcome::lost;
        if (a_.equal(final_balance, start_)) return Outcome::tied;
        return Outcome::table_limit;
    }

private:
    // The running maximum of the walk's ladder when the walk is on this one.
    std::span<const double> ladder_maxima(const LadderWalk& walk) const noexcept {
        const bool ours = walk.fib().data() == fib_.data() && walk.fib().size() == fib_.size();
        return ours ? std::span<const double>(running_max_) : std::span<const double>();
    }
    Money made_loss_floor() const { return a_.round_money(a_.sub(start_, max_loss_)); }
    Money made_goal_line() const { return a_.round_money(a_.add(start_, goal_)); }
    // Made once; where the arithmetic can fail, at the first use.
    using Limit = std::conditional_t<Arithmetic::can_fail, std::optional<Money>, Money>;
    template <class Make>
    TESSARO_ALWAYS_INLINE static const Money& made_once(Limit& limit, Make&& make) {
        if constexpr (Arithmetic::can_fail) {
            if (!limit) limit = make();
            return *limit;
        } else {
            return limit;
        }
    }

    Arithmetic a_;
    std::vector<double> fib_;
    std::vector<double> running_max_;  // of fib_, for the covering step on doubles
    Money base_unit_;
    // Rounded in this order (declaration order is construction order), as the
    // run's start-up rounds them.
    Money start_;
    Money max_loss_;
    Money goal_;
    mutable Limit loss_floor_{};
    mutable Limit goal_line_{};
};

// ---- the rules on doubles: the Monte Carlo and the exact odds -----------------

// The user's money settings and ladder, before the run rounds them.
struct RunSettings {
    double base_unit = 1;
    double balance = 100;
    double goal = 20;
    double loss_limit = 100;
    double table_max = 500;
    std::vector<double> progression = default_multipliers();
    Wheel wheel = Wheel::single_zero;
};

// What settings a run cannot be played with, in words; nothing when they can.
// Every ladder step must stake at least one cent (a smaller stake rounds to
// nothing and the run could never end) and every amount must be finite and
// within the range where cents stay exact.
inline std::optional<std::string> settings_problem(const RunSettings& s) {
    if (auto problem = stake_unit_problem("base_unit", s.base_unit)) return problem;
    if (auto problem = limits_problem(s.balance, s.goal, s.loss_limit)) return problem;
    if (!finite_amount(s.table_max) || !(s.table_max > 0)) return "table_max must be a positive finite amount";
    if (auto problem = wheel_problem(s.wheel)) return problem;
    for (double m : s.progression) {
        if (!finite_amount(m) || !(m > 0)) return "every multiplier of the progression must be positive and finite";
    }
    const std::vector<double> fib = extend_fib(s.progression);
    for (std::size_t step = 0; step < fib.size(); ++step) {
        if (!finite_amount(fib[step])) return "the ladder grows past the range of doubles";
        const double stake = stake_per_dozen_at(DoubleMoney{}, s.base_unit, fib, step);
        if (stake < 0.01) return "base_unit times a multiplier of the progression stakes less than one cent";
        if (stake >= largest_amount) break;  // the steps above are never staked within these amounts
    }
    return std::nullopt;
}

// The live run's rules on doubles for valid settings (see settings_problem),
// with the table's maximum as a number.
class DoubleRules : public LiveRules<DoubleMoney> {
public:
    explicit DoubleRules(const RunSettings& s)
        : LiveRules(DoubleMoney{}, extend_fib(s.progression), s.base_unit, s.balance, s.goal, s.loss_limit),
          table_max_(s.table_max),
          wheel_(s.wheel) {}

    double table_max() const noexcept { return table_max_; }
    Wheel wheel() const noexcept { return wheel_; }

    TESSARO_ALWAYS_INLINE bool table_limit_ok(double stake_per_dozen) const noexcept {
        return core::table_limit_ok(DoubleMoney{}, stake_per_dozen, [this] { return table_max_; });
    }

    TESSARO_ALWAYS_INLINE std::optional<StopReason> before_bet(double balance,
                                                               const PassStake<double>& pass) const noexcept {
        return LiveRules::before_bet(balance, pass, [this](double stake) { return table_limit_ok(stake); });
    }

private:
    double table_max_;
    Wheel wheel_;
};

}  // namespace tessaro::core
