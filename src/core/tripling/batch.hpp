// Many runs of one tripling plan, `Lanes` of them in flight at once. A single
// run is a chain of dependent roundings; interleaving independent runs lets
// the processor overlap their latencies. The spins are drawn in lane order,
// which changes nothing in the distribution since every spin is independent.
// A bounded plan with a small enough window plays on memoised passes
// (memo.hpp: same results, same order of spins); any other plan on
// doubles as TriplingRun does.
#pragma once

#include "core/rules/amount.hpp"
#include "core/compiler.hpp"
#include "core/tripling/memo.hpp"
#include "core/tripling/model.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro::core {

template <int Lanes = 8>
class TriplingBatch {
public:
    enum class Kernel { fastest, doubles };

    TriplingBatch(const TriplingPlan& plan, std::uint64_t runs, Kernel kernel = Kernel::fastest)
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
    std::vector<TriplingState>& handed_over() noexcept { return handed_over_; }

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
                const TriplingPlan::Step& step = plan_->step(lanes.loses[at]);
                const double balance = lanes.balance[at];
                const double after_stake = balance - step.stake;
                const bool stays_integer = lanes.integer[at] && step.stake_integer;
                if (!step.exact || !plan_->stakes(balance, step) ||
                    (stays_integer && !(std::fabs(after_stake) < exact_integer_limit))) {
                    lane -= settle(lanes, lane);
                    continue;
                }
                const TriplingPlan::Balances after = TriplingPlan::balances_after(balance, step);
                const std::uint64_t win = (winning_numbers >> spins()) & 1;
                const std::uint64_t pick_won = 0 - win;
                lanes.balance[at] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(after.won) & pick_won) |
                                                          (std::bit_cast<std::uint64_t>(after.lost) & ~pick_won));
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

    TriplingState lane_state(const LaneStates& lanes, std::size_t at) const noexcept {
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
        const TriplingState state = lane_state(lanes, at);
        const TriplingPlan::Step& step = plan_->step(state.loses);
        if (step.exact && !plan_->stakes(state.balance.value, step)) {
            ++ended_;
            reached_ += plan_->reached(state.balance.value);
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

    const TriplingPlan* plan_;
    std::uint64_t runs_;
    std::uint64_t started_ = 0;
    std::uint64_t ended_ = 0;
    std::uint64_t reached_ = 0;
    std::uint64_t spins_ = 0;
    std::optional<CentsTransitions> transitions_;
    std::uint32_t start_state_ = 0;
    LaneStates lanes_;
    std::vector<TriplingState> handed_over_;
};

}  // namespace tessaro::core
