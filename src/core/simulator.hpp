// The simulated run: a two-dozen model that stakes base_unit * 3^loses on the
// first and on the third dozen, tripling after every loss, until the balance
// reaches the goal line or the next stake no longer fits above the loss floor.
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
// stops with RunEnd::hand_over and its state, so that the caller can carry on
// with the runtime's own arithmetic from the top of the loop.
#pragma once

#include "core/money.hpp"
#include "core/spins.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tessaro {

// A number of the simulated run; `integer` when the runtime would hold an int.
struct Amount {
    double value = 0;
    bool integer = false;
};

inline constexpr double exact_integer_limit = 0x1p53;

// An Amount that is an exact int below 2^53, or any double.
inline bool is_exact(Amount a) noexcept { return !a.integer || std::fabs(a.value) < exact_integer_limit; }

inline constexpr std::uint64_t winning_numbers = 0x1ffe001ffeULL;  // bits 1 to 12 and 25 to 36

inline constexpr bool is_winning_number(int number) noexcept {
    return number >= 0 && number < 64 && ((winning_numbers >> number) & 1) != 0;
}

enum class RunEnd { reached, missed, hand_over, paused };

struct RunState {
    Amount balance;
    int loses = 0;
};

// Everything a run computes from its four settings alone, once per settings.
class RunPlan {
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

    RunPlan(Amount base_unit, Amount initial_balance, Amount goal, Amount max_loss) noexcept {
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

    // One pass of the loop on `state` with the spin from `spins`; the loop
    // test is the caller's. False, with `state` untouched, when the new
    // balance would be an int beyond the exact range.
    template <class Spins>
    bool stake_and_spin(RunState& state, const Step& step, Spins& spins) const {
        const Amount after_stake = difference(state.balance, {step.stake, step.stake_integer});
        if (!is_exact(after_stake)) return false;
        const double staked = after_stake.integer ? after_stake.value : round2(after_stake.value);
        if (is_winning_number(spins())) {
            state.balance = {round2(staked + step.win_return), false};
            state.loses = 0;
        } else {
            state.balance = {staked, after_stake.integer};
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
class SimulatedRun {
public:
    explicit SimulatedRun(const RunPlan& plan) noexcept : plan_(&plan), state_{plan.start_balance(), 0} {}

    template <class Spins>
    RunEnd play(Spins& spins, std::uint64_t max_spins = std::numeric_limits<std::uint64_t>::max()) {
        if (!plan_->exact()) return RunEnd::hand_over;
        for (std::uint64_t played = 0;; ++played) {
            const RunPlan::Step& step = plan_->step(state_.loses);
            if (!step.exact) return RunEnd::hand_over;
            if (!plan_->stakes(state_.balance.value, step)) {
                return state_.balance.value >= plan_->goal_line() ? RunEnd::reached : RunEnd::missed;
            }
            if (played == max_spins) return RunEnd::paused;
            if (!plan_->stake_and_spin(state_, step, spins)) return RunEnd::hand_over;
            ++spins_;
        }
    }

    const RunState& state() const noexcept { return state_; }
    std::uint64_t spins() const noexcept { return spins_; }

private:
    const RunPlan* plan_;
    RunState state_;
    std::uint64_t spins_ = 0;
};

// The passes of a bounded plan, memoised by state.
//
// Every balance of a run is a whole number of cents c, held as the double
// nearest c / 100: round2 returns nothing else, and an int balance n is the
// double nearest 100n / 100. So a run's state is (cents, loses), and a pass
// takes it to one state after a loss and one after a win. Each pair is
// computed with round2 on first use and stored. The loop tests become integer
// comparisons, because the double nearest c / 100 never decreases as c grows.
// Cents are stored relative to the lowest a run can reach, in a window
// that holds every balance of a pass of a bounded plan with a few cents to
// spare; a pass that would leave it is reported, never stored.
class CentsTransitions {
public:
    static constexpr std::size_t max_entries = std::size_t{1} << 20;
    static constexpr std::uint64_t leaves_window = ~std::uint64_t{0};

    // Nothing when the plan is not bounded or its window is too large.
    static std::optional<CentsTransitions> for_plan(const RunPlan& plan) {
        if (!plan.bounded()) return std::nullopt;
        const double start = plan.start_balance().value;
        const double span = std::fmax(plan.span(), 0.0);
        const double lowest = std::floor(std::fmin(start, plan.floor_base()) * 100) - margin;
        const double highest = std::ceil(std::fmax(start, plan.goal_line() + span / 2) * 100) + margin;
        // A stake above the span never fits below the goal line.
        int levels = 0;
        while (levels <= RunPlan::max_exact_loses && plan.step(levels).exact &&
               plan.step(levels).stake <= span + 1) {
            ++levels;
        }
        const double width = highest - lowest + 1;
        if (!(width * std::fmax(levels, 1) <= static_cast<double>(max_entries))) return std::nullopt;
        return CentsTransitions(plan, static_cast<std::int64_t>(lowest), static_cast<std::int32_t>(width), levels);
    }

    std::int32_t index_of(double balance) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(cents_in_range(balance)) - lowest_);
    }
    double balance_at(std::int32_t index) const noexcept { return static_cast<double>(index + lowest_) / 100.0; }

    // The loop test at this state.
    bool stakes(std::int32_t index, int loses) const noexcept {
        return index >= stake_from_[static_cast<std::size_t>(loses)] && index < goal_from_;
    }

    // The pass from a state that stakes: the index after a loss in the low
    // half, after a win in the high half, each plus one; or leaves_window.
    std::uint64_t pass(std::int32_t index, int loses) {
        std::uint64_t& entry = memo_[static_cast<std::size_t>(index) * static_cast<std::size_t>(levels_) +
                                     static_cast<std::size_t>(loses)];
        if (entry == 0) [[unlikely]] entry = first_pass(index, loses);
        return entry;
    }

private:
    static constexpr double margin = 8;

    CentsTransitions(const RunPlan& plan, std::int64_t lowest, std::int32_t width, int levels)
        : plan_(&plan),
          lowest_(lowest),
          width_(width),
          levels_(levels),
          memo_(static_cast<std::size_t>(width) * static_cast<std::size_t>(levels)) {
        stake_from_.fill(std::numeric_limits<std::int32_t>::max());
        for (int loses = 0; loses < levels; ++loses) {
            stake_from_[static_cast<std::size_t>(loses)] = first_index_at_least(plan.step(loses).threshold);
        }
        goal_from_ = first_index_at_least(plan.goal_line());
    }

    std::int32_t first_index_at_least(double value) const noexcept {
        std::int32_t low = 0;
        std::int32_t high = width_;  // balance_at(high) counts as reaching any value
        while (low < high) {
            const std::int32_t middle = low + (high - low) / 2;
            if (balance_at(middle) >= value) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    // Computed once per state, TESSARO_COLD keeps it out of the loop.
    TESSARO_COLD std::uint64_t first_pass(std::int32_t index, int loses) const noexcept {
        const RunPlan::Step& step = plan_->step(loses);
        // An int balance stays as it is under round2, so one rounding serves both.
        const double staked_cents = cents_in_range(balance_at(index) - step.stake);
        const double won_cents = cents_in_range(staked_cents / 100.0 + step.win_return);
        const double lost = staked_cents - static_cast<double>(lowest_);
        const double won = won_cents - static_cast<double>(lowest_);
        if (!(lost >= 0 && lost < width_ && won >= 0 && won < width_)) return leaves_window;
        return (static_cast<std::uint64_t>(lost) + 1) | ((static_cast<std::uint64_t>(won) + 1) << 32);
    }

    const RunPlan* plan_;
    std::int64_t lowest_;
    std::int32_t width_;
    int levels_;
    std::array<std::int32_t, RunPlan::step_count> stake_from_{};
    std::int32_t goal_from_ = 0;
    std::vector<std::uint64_t> memo_;
};

// Many runs of one plan, `Lanes` of them in flight at once. A single run is a
// chain of dependent roundings; interleaving independent runs lets the
// processor overlap their latencies. The spins are drawn in lane order, which
// changes nothing in the distribution since every spin is independent. A
// bounded plan with a small enough window plays on memoised passes (same
// results, same order of spins); any other plan on doubles as SimulatedRun does.
template <int Lanes = 8>
class RunBatch {
public:
    enum class Kernel { fastest, doubles };

    RunBatch(const RunPlan& plan, std::uint64_t runs, Kernel kernel = Kernel::fastest)
        : plan_(&plan), runs_(runs) {
        if (kernel == Kernel::fastest) transitions_ = CentsTransitions::for_plan(plan);
        while (in_flight_ < Lanes && started_ < runs_) start(in_flight_++);
    }

    bool memoised() const noexcept { return transitions_.has_value(); }

    // Plays until every run has ended or been handed over (true), or until
    // about `max_spins` spins have been drawn (false).
    template <class Spins>
    bool advance(Spins& spins, std::uint64_t max_spins = std::numeric_limits<std::uint64_t>::max()) {
        return transitions_ ? advance_memoised(spins, max_spins) : advance_doubles(spins, max_spins);
    }

    // No further runs begin; those in flight play on to their end.
    void stop_starting() noexcept { runs_ = started_; }

    std::uint64_t started() const noexcept { return started_; }
    std::uint64_t reached() const noexcept { return reached_; }
    // Runs that ended here, reached or missed; handed-over runs are not among them.
    std::uint64_t ended() const noexcept { return ended_; }
    std::uint64_t spins() const noexcept { return spins_; }
    // Runs stopped at the top of their loop, to be carried on by the caller.
    std::vector<RunState>& handed_over() noexcept { return handed_over_; }

private:
    // Both kernels keep the same order of lanes and spins; results and
    // selections are computed without branches, since wins and losses are
    // not predictable.
    template <class Spins>
    bool advance_doubles(Spins& spins, std::uint64_t max_spins) {
        std::uint64_t drawn = 0;
        while (in_flight_ > 0) {
            if (max_spins - drawn < static_cast<std::uint64_t>(in_flight_)) return pause(drawn);
            for (int lane = 0; lane < in_flight_; ++lane) {
                const auto at = static_cast<std::size_t>(lane);
                const RunPlan::Step& step = plan_->step(loses_[at]);
                const double balance = balance_[at];
                const double after_stake = balance - step.stake;
                const bool stays_integer = integer_[at] && step.stake_integer;
                if (!step.exact || !plan_->stakes(balance, step) ||
                    (stays_integer && !(std::fabs(after_stake) < exact_integer_limit))) {
                    lane -= settle(lane);
                    continue;
                }
                const double staked = round2(after_stake);  // an int stays the same int
                const std::uint64_t win = (winning_numbers >> spins()) & 1;
                const double won = round2(staked + step.win_return);
                const std::uint64_t pick_won = 0 - win;
                balance_[at] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(won) & pick_won) |
                                                     (std::bit_cast<std::uint64_t>(staked) & ~pick_won));
                loses_[at] = (loses_[at] + 1) & static_cast<int>(win - 1);
                integer_[at] = stays_integer && win == 0;
                ++drawn;
            }
        }
        spins_ += drawn;
        return true;
    }

    template <class Spins>
    bool advance_memoised(Spins& spins, std::uint64_t max_spins) {
        CentsTransitions& transitions = *transitions_;
        std::uint64_t drawn = 0;
        while (in_flight_ > 0) {
            if (max_spins - drawn < static_cast<std::uint64_t>(in_flight_)) return pause(drawn);
            for (int lane = 0; lane < in_flight_; ++lane) {
                const auto at = static_cast<std::size_t>(lane);
                const std::int32_t index = cents_[at];
                const int loses = loses_[at];
                if (!transitions.stakes(index, loses)) {
                    lane -= settle(lane);
                    continue;
                }
                const std::uint64_t next = transitions.pass(index, loses);
                if (next == CentsTransitions::leaves_window) [[unlikely]] {
                    lane -= settle(lane);  // hands the run over: its loop test holds
                    continue;
                }
                const std::uint64_t win = (winning_numbers >> spins()) & 1;
                cents_[at] = static_cast<std::int32_t>(static_cast<std::uint32_t>(next >> (win * 32))) - 1;
                loses_[at] = (loses + 1) & static_cast<int>(win - 1);
                ++drawn;
            }
        }
        spins_ += drawn;
        return true;
    }

    bool pause(std::uint64_t drawn) noexcept {
        spins_ += drawn;
        return false;
    }

    RunState lane_state(std::size_t at) const noexcept {
        if (transitions_) {
            // A bounded plan's ints and floats give the same outcomes: the
            // state is handed over as a float.
            return {{transitions_->balance_at(cents_[at]), false}, loses_[at]};
        }
        return {{balance_[at], integer_[at]}, loses_[at]};
    }

    void start(int lane) {
        const auto at = static_cast<std::size_t>(lane);
        const Amount balance = plan_->start_balance();
        balance_[at] = balance.value;
        integer_[at] = balance.integer;
        if (transitions_) cents_[at] = transitions_->index_of(balance.value);
        loses_[at] = 0;
        ++started_;
    }

    // The run in `lane` stopped before its next stake: count it or hand it
    // over, and put the next run in its place. 1 when the last lane in flight
    // was moved into `lane` instead, which still has its pass to play.
    int settle(int lane) {
        const RunState state = lane_state(static_cast<std::size_t>(lane));
        const RunPlan::Step& step = plan_->step(state.loses);
        if (step.exact && !plan_->stakes(state.balance.value, step)) {
            ++ended_;
            reached_ += state.balance.value >= plan_->goal_line();
        } else {
            handed_over_.push_back(state);
        }
        if (started_ < runs_) {
            start(lane);
            return 0;
        }
        --in_flight_;
        const auto at = static_cast<std::size_t>(lane);
        const auto last = static_cast<std::size_t>(in_flight_);
        balance_[at] = balance_[last];
        integer_[at] = integer_[last];
        cents_[at] = cents_[last];
        loses_[at] = loses_[last];
        return 1;
    }

    const RunPlan* plan_;
    std::uint64_t runs_;
    std::uint64_t started_ = 0;
    std::uint64_t ended_ = 0;
    std::uint64_t reached_ = 0;
    std::uint64_t spins_ = 0;
    int in_flight_ = 0;
    std::optional<CentsTransitions> transitions_;
    std::array<double, Lanes> balance_{};
    std::array<bool, Lanes> integer_{};
    std::array<std::int32_t, Lanes> cents_{};
    std::array<int, Lanes> loses_{};
    std::vector<RunState> handed_over_;
};

}  // namespace tessaro
