// The solver of the exact odds of a live run that bets every pass on a fair
// wheel. Any two different dozens win with probability 24/37 (24/38 with a
// double zero) whatever the mode picks, so the money process is a Markov chain
// on (balance, last peak, ladder step), every balance a whole number of cents
// (round2 returns nothing else). Its passes are the live run's own rules
// (core/rules/live_rules.hpp).
//
// Order of the solve. The peak only rises, so the chains of different peaks
// are solved one after the other, lowest peak first, pushing probability mass
// forward. A chain of peak P is entered only at its top, balance P at step 0
// (a new peak, or the start). From below the peak a loss climbs a step and a
// win keeps the step and raises the balance; so within a chain, steps in
// ascending order and balances ascending within a step are a forward order,
// except for two kinds of edge:
//  * a win that lands exactly on P returns to the top: one excursion from the
//    top is solved with unit mass, the mass r that returns is summed, and the
//    excursion's results are scaled by m / (1 - r) for the mass m that enters
//    the chain (the renewal identity, exact);
//  * on the highest step that matters (steps above the one that covers the
//    largest possible shortfall, and the steps of a flat end of the ladder,
//    all stake alike and are merged into the first of them) a loss
//    keeps the step and lowers the balance, so that step is walked with
//    balances descending. There a win restores the peak, since the stake
//    covers the shortfall, unless no step of the ladder covers it (a ladder
//    whose last steps are flat); only then can the balance go both ways on
//    that step, and that step alone is solved as a banded linear system by
//    elimination without subtraction (highest_step).
// Every probability is then a finite sum of products and quotients of
// positive terms, so rounding errors cannot cancel into a large one: a cell's
// mass takes a few additions from few predecessors, and the totals over the
// many ends of a run (ways of stopping, final balances, spins, the mass
// entering each chain) are compensated sums. Each probability is within
// 1e-12, in practice within a few units of 1e-15.
//
// This header holds the class with the chains by peak, their excursions, one
// pass and the bound on the states reached; highest_step.hpp, risk.hpp and
// odds.hpp define the rest of its members, each including this one, and
// callers include odds.hpp, which brings them all (explore() hands
// highest_step lambdas of its own, so that template's definition must be in
// every file that solves).
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/limits.hpp"
#include "core/rules/live_rules.hpp"
#include "core/rules/money.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds;

class ExactSolver {
public:
    explicit ExactSolver(const RunSettings& settings, double state_cap = default_state_cap)
        : rules_(settings),
          win_(pair_win_probability(settings.wheel)),
          loss_(pair_loss_probability(settings.wheel)) {
        initial_cents_ = cents(rules_.start());
        // The largest shortfall below a peak: a live peak is below the goal
        // line, a live balance at or above the floor (a cent spared for rounding).
        const double widest_need_floor = rules_.loss_floor() - 0.02;
        const auto covering = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            0, safest_index_by_search(rules_.fib(), rules_.running_max(), rules_.base_unit(), widest_need_floor,
                                      rules_.goal_line())));
        // Steps from the start of a flat end of the ladder on stake alike
        // (a loss keeps them there and the cap below the peak treats them as
        // one), so they are merged into that first one too.
        const std::size_t flat = flat_tail_start(rules_.fib());
        top_step_ = std::min(covering, flat);
        top_covers_ = covering < rules_.last_step() && covering <= flat;
        // Balances move by the stakes that can be placed: within the table's
        // maximum, and a bet of both that fits between the floor and the goal.
        const double widest_bet = rules_.goal_line() - rules_.loss_floor() + 0.02;
        lattice_ = 0;
        for (std::size_t i = 0; i <= top_step_; ++i) {
            const double stake = stake_per_dozen_at(DoubleMoney{}, rules_.base_unit(), rules_.fib(), i);
            if (stake <= rules_.table_max() && 2 * stake <= widest_bet) lattice_ = std::gcd(lattice_, cents(stake));
        }
        // No stake can be placed: the run stops before its first bet.
        if (lattice_ == 0) lattice_ = cents(rules_.goal_line()) - cents(rules_.loss_floor()) + 2;
        lowest_cents_ = initial_cents_ - lattice_ * ceil_div(initial_cents_ - cents(rules_.loss_floor()) + 1, lattice_);
        const std::int64_t goal_cents = cents(rules_.goal_line()) + 1;
        peak_slots_ = static_cast<std::size_t>(std::max<std::int64_t>(ceil_div(goal_cents - initial_cents_, lattice_), 1));
        space_ = reachable_bound(rules_.running_max());
        if (space_ > state_cap) {
            throw StateSpaceTooLarge("the state space of these settings (" + whole_text(space_) +
                                         " states of peak, balance and ladder step) is over the limit of " +
                                         whole_text(state_cap) +
                                         "; take a larger base unit or a smaller goal and loss limit",
                                     space_);
        }
        // The chain of the highest peak is held whole, every step of it.
        const double widest_chain = static_cast<double>((goal_cents - lowest_cents_) / lattice_) *
                                    static_cast<double>(top_step_ + 1);
        if (widest_chain > chain_cell_cap) {
            throw StateSpaceTooLarge("these settings need " + whole_text(widest_chain) +
                                         " cells of balance and ladder step for one peak, over the limit of " +
                                         whole_text(chain_cell_cap) + "; take a larger base unit or a shorter ladder",
                                     widest_chain);
        }
    }

    double state_space() const noexcept { return space_; }

    // `interrupted()` is asked between short pieces of the work (a ladder
    // step of one chain, a spin, a stretch of eliminations); true ends the
    // solve with SolveInterrupted. It should be cheap to ask often.
    void set_interrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

    ExactOdds solve();  // in odds.hpp, beside the result

    // The distributions of the run's length and lowest balance (risk.hpp).
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins_distribution(
        std::uint64_t states, double mean_spins, double work_cap = default_risk_work_cap, double leftover = 1e-16);
    std::optional<std::vector<std::pair<double, double>>> lowest_balance_distribution(
        std::uint64_t states, double work_cap = default_risk_work_cap);

private:
    // Where mass leaves a chain: an end of the run, or the top of a higher chain.
    struct Exit {
        std::optional<StopReason> reason;
        std::int64_t cents;
        double mass;
        bool settled = true;  // after a result, not before a bet
        bool dipped = false;  // a result below dip_below_, made an end
    };
    struct Excursion {
        CompensatedSum returned;
        CompensatedSum spins;
        CompensatedSum staked;
        std::uint64_t states = 0;
        std::vector<Exit> exits;

        // A pass from a state holding `mass` that placed `bet` (0: none).
        void played(double mass, double bet) {
            if (bet == 0) return;
            spins.add(mass);
            staked.add(mass * bet);
        }
    };

    // A bound on the states a solve reaches: each chain's top, and below
    // the peak, at each step under the highest, no shortfall beyond the
    // losses that climbed there, one per step below; at most twice the
    // stakes of those steps (each below the stake of the running maximum).
    // The chains' widths rise by one slot a peak, so each step's sum over
    // the chains is an arithmetic series.
    double reachable_bound(std::span<const double> running_max) const {
        const auto chains = static_cast<double>(peak_slots_);
        const auto narrowest = static_cast<double>((initial_cents_ - lowest_cents_) / lattice_);
        // The sum over the chains of min(width, cap).
        const auto over_chains = [&](double cap) {
            const double whole = std::clamp(cap - narrowest + 1, 0.0, chains);  // chains narrower than cap
            return whole * narrowest + whole * (whole - 1) / 2 + (chains - whole) * cap;
        };
        double states = chains + over_chains(1e300);  // the highest step: any shortfall
        double climbed = 0;                          // cents lost on the way up
        for (std::size_t step = 1; step < top_step_; ++step) {
            climbed += 2 * std::round(round2(rules_.base_unit() * running_max[step - 1]) * 100);
            states += over_chains(std::floor(climbed / static_cast<double>(lattice_)));
        }
        return states;
    }

    void check_interrupt() const {
        if (interrupted_ && interrupted_()) throw SolveInterrupted{};
    }

    static std::int64_t cents(double money) noexcept { return static_cast<std::int64_t>(cents_in_range(money)); }
    static double dollars(std::int64_t c) noexcept { return static_cast<double>(c) / 100.0; }
    static std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return a <= 0 ? 0 : (a + b - 1) / b; }

    // Every chain, lowest peak first, each entered with the mass that reaches
    // its top: `on_excursion(excursion, scale)` for each chain solved, and
    // `on_end(exit, mass)` for each end of the run.
    template <class OnExcursion, class OnEnd>
    void play_chains(OnExcursion&& on_excursion, OnEnd&& on_end) {
        std::vector<CompensatedSum> entering(peak_slots_);
        entering[0].add(1.0);
        for (std::size_t slot = 0; slot < peak_slots_; ++slot) {
            const double entered = entering[slot].value();
            if (entered == 0) continue;
            const std::int64_t peak = initial_cents_ + static_cast<std::int64_t>(slot) * lattice_;
            const Excursion excursion = explore(peak);
            const double scale = entered / (1 - excursion.returned.value());
            on_excursion(excursion, scale);
            for (const Exit& exit : excursion.exits) {
                const double mass = scale * exit.mass;
                if (exit.reason || exit.dipped) {
                    on_end(exit, mass);
                } else {
                    entering[static_cast<std::size_t>((exit.cents - initial_cents_) / lattice_)].add(mass);
                }
            }
        }
    }

    // The chain of `peak`: one excursion from its top with unit mass.
    Excursion explore(std::int64_t peak) {
        Excursion out;
        const std::size_t width = static_cast<std::size_t>(std::max<std::int64_t>((peak - lowest_cents_) / lattice_, 0));
        const std::size_t levels = top_step_ + 1;
        mass_.assign(width * levels, 0.0);
        cells_walked_ += static_cast<double>(width * levels);
        reached_.assign(width * levels, 0);
        const double peak_money = dollars(peak);
        const auto balance_of = [&](std::size_t slot) {
            return dollars(lowest_cents_ + static_cast<std::int64_t>(slot) * lattice_);
        };
        const auto slot_of = [&](double balance) {
            const std::int64_t c = cents(balance);
            const std::int64_t offset = c - lowest_cents_;
            if (offset < 0 || offset % lattice_ != 0 || c >= peak) {
                throw std::logic_error("a balance left the solver's lattice of cents");
            }
            return static_cast<std::size_t>(offset / lattice_);
        };
        const auto reach = [&](std::size_t cell) {
            if (!reached_[cell]) {
                reached_[cell] = 1;
                ++out.states;
            }
        };
        const auto leave = [&](const Exit& exit) {
            if (exit.reason || exit.dipped || exit.cents != peak) {
                out.exits.push_back(exit);
            } else {
                out.returned.add(exit.mass);
            }
        };
        // Steps below the highest, balances ascending, are a forward order.
        const auto push = [&](double balance, std::size_t level, double mass) {
            const std::size_t cell = level * width + slot_of(balance);
            mass_[cell] += mass;
            reach(cell);
        };

        ++out.states;  // the top
        out.played(1.0, pass(peak, peak_money, 0, 1.0, push, leave));
        for (std::size_t level = 0; level < top_step_; ++level) {
            check_interrupt();
            for (std::size_t slot = 0; slot < width; ++slot) {
                const double mass = std::exchange(mass_[level * width + slot], 0.0);
                if (mass != 0) out.played(mass, pass(peak, balance_of(slot), level, mass, push, leave));
            }
        }
        if (top_covers_) {
            // The highest step covers every shortfall, so each win there
            // restores the peak and each loss lowers the balance: balances
            // descending are a forward order.
            for (std::size_t slot = width; slot-- > 0;) {
                const double mass = std::exchange(mass_[top_step_ * width + slot], 0.0);
                const auto lower = [&](double balance, std::size_t level, double m) {
                    if (slot_of(balance) >= slot) throw std::logic_error("a loss raised the balance");
                    push(balance, level, m);
                };
                if (mass != 0) out.played(mass, pass(peak, balance_of(slot), top_step_, mass, lower, leave));
            }
        } else {
            highest_step(peak, width, out, balance_of, slot_of, reach, leave);
        }
        return out;
    }

    // One pass from a state holding `mass`: `land(balance, step, mass)` for
    // each state of the chain it reaches, `leave(exit)` for each end or peak.
    // The money it bet, 0 when it stopped first.
    template <class Land, class Leave>
    double pass(std::int64_t peak, double balance, std::size_t step, double mass, Land&& land, Leave&& leave) const {
        RunMoney<double> before{balance, dollars(peak), LadderWalk(rules_.fib(), step)};
        const PassStake<double> stake = rules_.stake_of_pass(before);
        if (const auto reason = rules_.before_bet(balance, stake)) {
            leave(Exit{reason, cents(balance), mass, false});
            return 0;
        }
        DoubleRules::take_stake(before, stake);
        RunMoney<double> lost = before;
        rules_.settle(lost, stake, false);
        const double lost_mass = mass * loss_;
        if (dip_below_ != no_dip && cents(lost.balance) < dip_below_) {
            leave(Exit{std::nullopt, cents(lost.balance), lost_mass, true, true});
        } else if (const auto reason = rules_.after_result(lost.balance)) {
            leave(Exit{reason, cents(lost.balance), lost_mass});
        } else {
            land(lost.balance, std::min(lost.walk.step(), top_step_), lost_mass);
        }
        RunMoney<double> won = before;
        const bool at_peak = rules_.settle(won, stake, true);
        const double won_mass = mass * win_;
        if (dip_below_ != no_dip && cents(won.balance) < dip_below_) {
            leave(Exit{std::nullopt, cents(won.balance), won_mass, true, true});
        } else if (const auto reason = rules_.after_result(won.balance)) {
            leave(Exit{reason, cents(won.balance), won_mass});
        } else if (at_peak) {
            leave(Exit{std::nullopt, cents(won.balance), won_mass});
        } else {
            land(won.balance, won.walk.step(), won_mass);
        }
        return stake.bet_amount;
    }

    // The ladder's highest step when the balance moves both ways there (highest_step.hpp).
    template <class BalanceOf, class SlotOf, class Reach, class Leave>
    void highest_step(std::int64_t peak, std::size_t width, Excursion& out, BalanceOf&& balance_of, SlotOf&& slot_of,
                      Reach&& reach, Leave&& leave);

    DoubleRules rules_;
    double win_, loss_;  // of a bet on two dozens
    bool top_covers_ = false;  // the highest step's stake covers every shortfall
    // A result below this balance in cents ends the run as a dip (see
    // lowest_balance_distribution).
    static constexpr std::int64_t no_dip = std::numeric_limits<std::int64_t>::min();
    std::int64_t dip_below_ = no_dip;
    std::int64_t initial_cents_ = 0;
    std::int64_t lattice_ = 1;
    std::int64_t lowest_cents_ = 0;
    std::size_t top_step_ = 0;
    std::size_t peak_slots_ = 1;
    double space_ = 0;
    double eliminated_cells_ = 0;
    std::vector<double> mass_;
    std::vector<unsigned char> reached_;
    std::function<bool()> interrupted_;
    double cells_walked_ = 0;  // by the chains explored, reached or not
};

}  // namespace tessaro::core
