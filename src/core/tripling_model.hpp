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

#include "core/amount.hpp"
#include "core/compiler.hpp"
#include "core/money.hpp"
#include "core/spins.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro::core {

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
// double nearest 100n / 100. So a run's state is (cents, loses), and from a
// state the loop either ends (the goal reached or not) or makes one pass,
// which leads to one state after a loss and one after a win. Both are
// computed on first use with the doubles of SimulatedRun and stored, so a
// pass later costs one lookup. States are numbered loses * width + cents -
// lowest, cents within a window that holds every balance a pass of a
// bounded plan can reach, with a few cents to spare.
class CentsTransitions {
public:
    static constexpr std::size_t max_entries = std::size_t{1} << 20;
    // An entry: 0 until computed; ends, plus 1 when the goal is reached, where
    // the loop ends; else the state after a loss plus 1 in the low half and
    // after a win plus 1 in the high half.
    static constexpr std::uint64_t ends = 0xffffffff00000000u;
    // From fill(), never stored: the doubles must decide (an inexact step, or
    // a pass that would leave the window).
    static constexpr std::uint64_t needs_doubles = ~std::uint64_t{0};

    // Nothing when the plan is not bounded, its window is too large or the
    // memory is not to be had.
    static std::optional<CentsTransitions> for_plan(const RunPlan& plan) {
        if (!plan.bounded()) return std::nullopt;
        const double start = plan.start_balance().value;
        const double span = std::fmax(plan.span(), 0.0);
        const double lowest = std::floor(std::fmin(start, plan.floor_base()) * 100) - margin;
        const double highest = std::ceil(std::fmax(start, plan.goal_line() + span / 2) * 100) + margin;
        // Streaks that can stake: a stake above the span never fits below the goal line.
        int levels = 0;
        while (levels <= RunPlan::max_exact_loses && plan.step(levels).exact &&
               plan.step(levels).stake <= span + 1) {
            ++levels;
        }
        const double width = highest - lowest + 1;
        if (!(width * (levels + 1) <= static_cast<double>(max_entries))) return std::nullopt;
        // calloc: the operating system's zeroed pages, touched only where runs go.
        const std::size_t entries = static_cast<std::size_t>(width) * static_cast<std::size_t>(levels + 1);
        Memo memo(static_cast<std::uint64_t*>(std::calloc(entries, sizeof(std::uint64_t))));
        if (!memo) return std::nullopt;
        return CentsTransitions(plan, static_cast<std::int64_t>(lowest), static_cast<std::uint32_t>(width), levels,
                                std::move(memo));
    }

    std::uint32_t state_of(double balance, int loses) const noexcept {
        const auto index = static_cast<std::uint32_t>(static_cast<std::int64_t>(cents_in_range(balance)) - lowest_);
        return static_cast<std::uint32_t>(loses) * width_ + index;
    }
    // A bounded plan's ints and floats give the same outcomes: the balance is a float.
    RunState run_state(std::uint32_t state) const noexcept {
        return {{balance_at(state % width_), false}, static_cast<int>(state / width_)};
    }

    const std::uint64_t* memo() const noexcept { return memo_.get(); }

    // Computes the entry of `state` and stores it, unless it is needs_doubles.
    TESSARO_COLD std::uint64_t fill(std::uint32_t state) noexcept {
        const std::uint64_t entry = first_entry(state);
        if (entry != needs_doubles) memo_[state] = entry;
        return entry;
    }

private:
    static constexpr double margin = 8;

    struct Free {
        void operator()(std::uint64_t* memory) const noexcept { std::free(memory); }
    };
    using Memo = std::unique_ptr<std::uint64_t[], Free>;

    CentsTransitions(const RunPlan& plan, std::int64_t lowest, std::uint32_t width, int levels, Memo memo)
        : plan_(&plan), lowest_(lowest), width_(width), levels_(levels), memo_(std::move(memo)) {}

    double balance_at(std::uint32_t index) const noexcept {
        return static_cast<double>(static_cast<std::int64_t>(index) + lowest_) / 100.0;
    }

    std::uint64_t first_entry(std::uint32_t state) const noexcept {
        const RunState at = run_state(state);
        const RunPlan::Step& step = plan_->step(at.loses);
        const double balance = at.balance.value;
        if (!step.exact) return needs_doubles;
        if (!plan_->stakes(balance, step)) return ends | (balance >= plan_->goal_line() ? 1 : 0);
        if (at.loses >= levels_) return needs_doubles;  // cannot happen: such stakes do not fit
        // An int balance stays as it is under round2, so one rounding serves both.
        const double staked_cents = cents_in_range(balance - step.stake);
        const double won_cents = cents_in_range(staked_cents / 100.0 + step.win_return);
        const double lost = staked_cents - static_cast<double>(lowest_);
        const double won = won_cents - static_cast<double>(lowest_);
        if (!(lost >= 0 && lost < width_ && won >= 0 && won < width_)) return needs_doubles;
        const std::uint64_t after_loss =
            static_cast<std::uint64_t>(at.loses + 1) * width_ + static_cast<std::uint64_t>(lost);
        return (after_loss + 1) | ((static_cast<std::uint64_t>(won) + 1) << 32);
    }

    const RunPlan* plan_ = nullptr;
    std::int64_t lowest_ = 0;
    std::uint32_t width_ = 1;
    int levels_ = 0;
    Memo memo_;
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
        if (transitions_) start_state_ = transitions_->state_of(plan.start_balance().value, 0);
        while (lanes_.in_flight < Lanes && started_ < runs_) start(lanes_, lanes_.in_flight++);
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
    // The runs in flight. The kernels work on a local copy, which the
    // compiler can keep apart from everything else they write.
    struct LaneStates {
        std::array<double, Lanes> balance{};
        std::array<bool, Lanes> integer{};
        std::array<std::uint32_t, Lanes> state{};  // memoised kernel only
        std::array<int, Lanes> loses{};           // doubles kernel only
        int in_flight = 0;
    };

    // Both kernels keep the same order of lanes and spins; results and
    // selections are computed without branches, since wins and losses are
    // not predictable.
    template <class Spins>
    bool advance_doubles(Spins& spins, std::uint64_t max_spins) {
        LaneStates lanes = lanes_;
        std::uint64_t drawn = 0;
        bool finished = true;
        while (lanes.in_flight > 0) {
            if (max_spins - drawn < static_cast<std::uint64_t>(lanes.in_flight)) {
                finished = false;
                break;
            }
            for (int lane = 0; lane < lanes.in_flight; ++lane) {
                const auto at = static_cast<std::size_t>(lane);
                const RunPlan::Step& step = plan_->step(lanes.loses[at]);
                const double balance = lanes.balance[at];
                const double after_stake = balance - step.stake;
                const bool stays_integer = lanes.integer[at] && step.stake_integer;
                if (!step.exact || !plan_->stakes(balance, step) ||
                    (stays_integer && !(std::fabs(after_stake) < exact_integer_limit))) {
                    lane -= settle(lanes, lane);
                    continue;
                }
                const double staked = round2(after_stake);  // an int stays the same int
                const std::uint64_t win = (winning_numbers >> spins()) & 1;
                const double won = round2(staked + step.win_return);
                const std::uint64_t pick_won = 0 - win;
                lanes.balance[at] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(won) & pick_won) |
                                                          (std::bit_cast<std::uint64_t>(staked) & ~pick_won));
                lanes.loses[at] = (lanes.loses[at] + 1) & static_cast<int>(win - 1);
                lanes.integer[at] = stays_integer && win == 0;
                ++drawn;
            }
        }
        lanes_ = lanes;
        spins_ += drawn;
        return finished;
    }

    // The memoised kernel's position and counts, carried in and out of its
    // inner loop.
    struct MemoisedProgress {
        int lane = 0;
        bool sweep_begun = false;
        std::uint64_t drawn = 0;  // counted by sweeps, less the lanes that settle
        std::uint64_t started = 0;
        std::uint64_t ended = 0;
        std::uint64_t reached = 0;
    };

    template <class Spins>
    bool advance_memoised(Spins& spins, std::uint64_t max_spins) {
        CentsTransitions& transitions = *transitions_;
        MemoisedProgress progress;
        progress.started = started_;
        for (;;) {
            const int lane = play_memoised(transitions.memo(), start_state_, runs_, lanes_, progress, spins, max_spins);
            started_ = progress.started;
            ended_ += std::exchange(progress.ended, 0);
            reached_ += std::exchange(progress.reached, 0);
            if (lane < 0) break;
            const std::uint32_t state = lanes_.state[static_cast<std::size_t>(lane)];
            if (transitions.memo()[state] == 0 && transitions.fill(state) != CentsTransitions::needs_doubles) {
                continue;  // the state is known now: play the lane
            }
            // The last runs ending, or a run only the doubles can carry on (handed over).
            --progress.drawn;
            progress.lane = lane + 1 - settle(lanes_, lane);
            progress.started = started_;
        }
        spins_ += progress.drawn;
        return lanes_.in_flight == 0;
    }

    // The inner loop of the memoised kernel, on local copies of the lanes and
    // of `spins` (a small value) and without a call, so that all of it stays
    // in registers. Plays sweep after sweep, and a run that ends with more
    // runs to start is counted and replaced as settle() would, until the
    // spins budget is spent or every run has ended (-1), or a lane needs more
    // (that lane, not played): a state not yet computed, or the last runs.
    template <class Spins>
    TESSARO_NOINLINE static int play_memoised(const std::uint64_t* memo, std::uint32_t start_state, std::uint64_t runs,
                                              LaneStates& lanes_in_out, MemoisedProgress& progress,
                                              Spins& spins_in_out, std::uint64_t max_spins) {
        LaneStates lanes = lanes_in_out;
        Spins spins = spins_in_out;
        MemoisedProgress at_hand = progress;
        int needs_more = -1;
        while (lanes.in_flight > 0) {
            if (!at_hand.sweep_begun) {
                if (max_spins - at_hand.drawn < static_cast<std::uint64_t>(lanes.in_flight)) break;
                at_hand.drawn += static_cast<std::uint64_t>(lanes.in_flight);
                at_hand.sweep_begun = true;
                at_hand.lane = 0;
            }
            for (; at_hand.lane < lanes.in_flight; ++at_hand.lane) {
                const auto at = static_cast<std::size_t>(at_hand.lane);
                const std::uint64_t entry = memo[lanes.state[at]];
                if (entry - 1 >= CentsTransitions::ends - 1) {  // 0, or the loop ends here
                    if (entry == 0 || at_hand.started == runs) {
                        needs_more = at_hand.lane;
                        break;
                    }
                    --at_hand.drawn;
                    ++at_hand.ended;
                    at_hand.reached += entry & 1;
                    ++at_hand.started;
                    lanes.state[at] = start_state;
                    continue;
                }
                const std::uint64_t win = (winning_numbers >> spins()) & 1;
                lanes.state[at] = static_cast<std::uint32_t>(entry >> (win * 32)) - 1;
            }
            if (needs_more >= 0) break;
            at_hand.sweep_begun = false;
        }
        lanes_in_out = lanes;
        spins_in_out = spins;
        progress = at_hand;
        return needs_more;
    }

    RunState lane_state(const LaneStates& lanes, std::size_t at) const noexcept {
        if (transitions_) return transitions_->run_state(lanes.state[at]);
        return {{lanes.balance[at], lanes.integer[at]}, lanes.loses[at]};
    }

    void start(LaneStates& lanes, int lane) {
        const auto at = static_cast<std::size_t>(lane);
        const Amount balance = plan_->start_balance();
        lanes.balance[at] = balance.value;
        lanes.integer[at] = balance.integer;
        lanes.state[at] = start_state_;
        lanes.loses[at] = 0;
        ++started_;
    }

    // The run in `lane` stopped before its next stake: count it or hand it
    // over, and put the next run in its place. 1 when the last lane in flight
    // was moved into `lane` instead, which still has its pass to play.
    int settle(LaneStates& lanes, int lane) {
        const auto at = static_cast<std::size_t>(lane);
        const RunState state = lane_state(lanes, at);
        const RunPlan::Step& step = plan_->step(state.loses);
        if (step.exact && !plan_->stakes(state.balance.value, step)) {
            ++ended_;
            reached_ += state.balance.value >= plan_->goal_line();
        } else {
            handed_over_.push_back(state);
        }
        if (started_ < runs_) {
            start(lanes, lane);
            return 0;
        }
        const auto last = static_cast<std::size_t>(--lanes.in_flight);
        lanes.balance[at] = lanes.balance[last];
        lanes.integer[at] = lanes.integer[last];
        lanes.state[at] = lanes.state[last];
        lanes.loses[at] = lanes.loses[last];
        return 1;
    }

    const RunPlan* plan_;
    std::uint64_t runs_;
    std::uint64_t started_ = 0;
    std::uint64_t ended_ = 0;
    std::uint64_t reached_ = 0;
    std::uint64_t spins_ = 0;
    std::optional<CentsTransitions> transitions_;
    std::uint32_t start_state_ = 0;
    LaneStates lanes_;
    std::vector<RunState> handed_over_;
};

}  // namespace tessaro::core
