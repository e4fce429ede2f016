// The exact outcome of a live run that bets every pass on a fair single-zero
// wheel.
//
// Any two different dozens win with probability 24/37 whatever the mode
// picks, so the money process is a Markov chain on (balance, last peak, ladder
// step), every balance a whole number of cents (round2 returns nothing else).
// Its passes are the live run's own rules (core/live_rules.hpp).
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
//    largest possible shortfall all stake alike and are merged into it) a loss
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
#pragma once

#include "core/money.hpp"
#include "core/live_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds {
    std::array<double, stop_reason_count> by_reason{};
    std::array<double, outcome_count> by_outcome{};
    double mean_final_balance = 0;
    double mean_spins = 0;
    std::uint64_t states = 0;                             // reachable states solved
    std::vector<std::pair<double, double>> final_balance;  // (balance, probability), balance ascending
};

// Neumaier's compensated sum: the error stays near one rounding however many
// terms are added.
class CompensatedSum {
public:
    void add(double x) noexcept {
        const double t = sum_ + x;
        compensation_ += std::fabs(sum_) >= std::fabs(x) ? (sum_ - t) + x : (x - t) + sum_;
        sum_ = t;
    }
    double value() const noexcept { return sum_ + compensation_; }

private:
    double sum_ = 0;
    double compensation_ = 0;
};

// The settings' state space is larger than the solver takes.
struct StateSpaceTooLarge : std::length_error {
    StateSpaceTooLarge(const std::string& what, double size) : std::length_error(what), size(size) {}
    double size;
};

// A whole number held in a double, in all its digits: counts of states can
// pass the range of 64-bit integers.
inline std::string whole_text(double x) {
    char digits[400];  // the largest double has 309 digits
    std::snprintf(digits, sizeof digits, "%.0f", x);
    return digits;
}

// Peaks times balances times merged steps on the settings' lattice of cents.
inline constexpr double default_state_cap = 20e6;
// Cells times band widths eliminated at the ladder's highest step, over the
// whole solve: at most a few seconds.
inline constexpr double default_elimination_cap = 4e9;

class ExactSolver {
public:
    explicit ExactSolver(const RunSettings& settings, double state_cap = default_state_cap)
        : rules_(settings) {
        initial_cents_ = cents(rules_.start());
        // The largest shortfall below a peak: a live peak is below the goal
        // line, a live balance at or above the floor (a cent spared for rounding).
        const double widest_need_floor = rules_.loss_floor() - 0.02;
        top_step_ = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            0, safest_index_for_peak(rules_.fib(), rules_.base_unit(), widest_need_floor, rules_.goal_line())));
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
        const double balance_slots = static_cast<double>((goal_cents - lowest_cents_) / lattice_ + 1);
        space_ = static_cast<double>(peak_slots_) * balance_slots * static_cast<double>(top_step_ + 1);
        if (space_ > state_cap) {
            throw StateSpaceTooLarge("the state space of these settings (" + whole_text(space_) +
                                         " states of peak, balance and ladder step) is over the limit of " +
                                         whole_text(state_cap) +
                                         "; take a larger base unit or a smaller goal and loss limit",
                                     space_);
        }
    }

    double state_space() const noexcept { return space_; }

    ExactOdds solve() {
        std::vector<CompensatedSum> entering(peak_slots_);
        entering[0].add(1.0);
        std::map<std::int64_t, CompensatedSum> finals;  // final balance in cents -> probability
        std::array<CompensatedSum, stop_reason_count> by_reason;
        CompensatedSum spins;
        ExactOdds odds;
        for (std::size_t slot = 0; slot < peak_slots_; ++slot) {
            const double entered = entering[slot].value();
            if (entered == 0) continue;
            const std::int64_t peak = initial_cents_ + static_cast<std::int64_t>(slot) * lattice_;
            Excursion excursion = explore(peak);
            odds.states += excursion.states;
            const double scale = entered / (1 - excursion.returned.value());
            spins.add(scale * excursion.spins.value());
            for (const Exit& exit : excursion.exits) {
                const double mass = scale * exit.mass;
                if (exit.reason) {
                    by_reason[static_cast<std::size_t>(*exit.reason)].add(mass);
                    finals[exit.cents].add(mass);
                } else {
                    entering[static_cast<std::size_t>((exit.cents - initial_cents_) / lattice_)].add(mass);
                }
            }
        }
        for (std::size_t i = 0; i < stop_reason_count; ++i) odds.by_reason[i] = by_reason[i].value();
        odds.mean_spins = spins.value();
        std::array<CompensatedSum, outcome_count> by_outcome;
        CompensatedSum mean;
        for (const auto& [c, sum] : finals) {
            const double balance = dollars(c), p = sum.value();
            odds.final_balance.emplace_back(balance, p);
            mean.add(p * balance);
            by_outcome[static_cast<std::size_t>(rules_.outcome(balance))].add(p);
        }
        for (std::size_t i = 0; i < outcome_count; ++i) odds.by_outcome[i] = by_outcome[i].value();
        odds.mean_final_balance = mean.value();
        return odds;
    }

private:
    // Where mass leaves a chain: an end of the run, or the top of a higher chain.
    struct Exit {
        std::optional<StopReason> reason;
        std::int64_t cents;
        double mass;
    };
    struct Excursion {
        CompensatedSum returned;
        CompensatedSum spins;
        std::uint64_t states = 0;
        std::vector<Exit> exits;
    };

    static std::int64_t cents(double money) noexcept { return static_cast<std::int64_t>(cents_in_range(money)); }
    static double dollars(std::int64_t c) noexcept { return static_cast<double>(c) / 100.0; }
    static std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return a <= 0 ? 0 : (a + b - 1) / b; }

    // The chain of `peak`: one excursion from its top with unit mass.
    Excursion explore(std::int64_t peak) {
        Excursion out;
        const std::size_t width = static_cast<std::size_t>(std::max<std::int64_t>((peak - lowest_cents_) / lattice_, 0));
        const std::size_t levels = top_step_ + 1;
        mass_.assign(width * levels, 0.0);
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
            if (exit.reason || exit.cents != peak) {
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
        if (pass(peak, peak_money, 0, 1.0, push, leave)) out.spins.add(1.0);
        for (std::size_t level = 0; level < top_step_; ++level) {
            for (std::size_t slot = 0; slot < width; ++slot) {
                const double mass = std::exchange(mass_[level * width + slot], 0.0);
                if (mass != 0 && pass(peak, balance_of(slot), level, mass, push, leave)) out.spins.add(mass);
            }
        }
        if (top_step_ < rules_.last_step()) {
            // The highest step covers every shortfall, so each win there
            // restores the peak and each loss lowers the balance: balances
            // descending are a forward order.
            for (std::size_t slot = width; slot-- > 0;) {
                const double mass = std::exchange(mass_[top_step_ * width + slot], 0.0);
                const auto lower = [&](double balance, std::size_t level, double m) {
                    if (slot_of(balance) >= slot) throw std::logic_error("a loss raised the balance");
                    push(balance, level, m);
                };
                if (mass != 0 && pass(peak, balance_of(slot), top_step_, mass, lower, leave)) out.spins.add(mass);
            }
        } else {
            highest_step(peak, width, out, balance_of, slot_of, reach, leave);
        }
        return out;
    }

    // One pass from a state holding `mass`: `land(balance, step, mass)` for
    // each state of the chain it reaches, `leave(exit)` for each end or peak.
    // Whether it bet.
    template <class Land, class Leave>
    bool pass(std::int64_t peak, double balance, std::size_t step, double mass, Land&& land, Leave&& leave) const {
        RunMoney<double> before{balance, dollars(peak), LadderWalk(rules_.fib(), step)};
        const PassStake<double> stake = rules_.stake_of_pass(before);
        if (const auto reason = rules_.before_bet(balance, stake)) {
            leave(Exit{reason, cents(balance), mass});
            return false;
        }
        DoubleRules::take_stake(before, stake);
        RunMoney<double> lost = before;
        rules_.settle(lost, stake, false);
        const double lost_mass = mass * pair_loss_probability;
        if (const auto reason = rules_.after_result(lost.balance)) {
            leave(Exit{reason, cents(lost.balance), lost_mass});
        } else {
            land(lost.balance, std::min(lost.walk.step(), top_step_), lost_mass);
        }
        RunMoney<double> won = before;
        const bool at_peak = rules_.settle(won, stake, true);
        const double won_mass = mass * pair_win_probability;
        if (const auto reason = rules_.after_result(won.balance)) {
            leave(Exit{reason, cents(won.balance), won_mass});
        } else if (at_peak) {
            leave(Exit{std::nullopt, cents(won.balance), won_mass});
        } else {
            land(won.balance, won.walk.step(), won_mass);
        }
        return true;
    }

    // The ladder's last step, when it does not cover the largest shortfall:
    // a loss keeps the step and lowers the balance, and a win that does not
    // restore the peak raises it: a chain along the balances with moves both ways. Its expected
    // visits x solve x = a + x P (a: the mass the lower steps left there, P:
    // the moves between its cells). The moves reach at most `up` cells higher
    // and `down` cells lower, so the elimination stays inside that band; in
    // the form of Grassmann, Taksar and Heyman each pivot is the sum of the
    // ways out of its cell rather than 1 minus the ways back, and then every
    // step adds products of probabilities: nothing cancels.
    template <class BalanceOf, class SlotOf, class Reach, class Leave>
    void highest_step(std::int64_t peak, std::size_t width, Excursion& out, BalanceOf&& balance_of, SlotOf&& slot_of,
                      Reach&& reach, Leave&& leave) {
        const std::size_t base = top_step_ * width;
        struct Move {
            std::size_t from, to;
            double p;
        };
        std::vector<Move> moves;
        std::vector<double> way_out(width, 0.0);  // of each cell: the chance it leaves this step
        std::size_t up = 0, down = 0;
        for (std::size_t slot = 0; slot < width; ++slot) {
            pass(peak, balance_of(slot), top_step_, 1.0,
                 [&](double balance, std::size_t, double p) {
                     const std::size_t to = slot_of(balance);
                     moves.push_back({slot, to, p});
                     if (to > slot) up = std::max(up, to - slot);
                     if (to < slot) down = std::max(down, slot - to);
                 },
                 [&](const Exit& exit) { way_out[slot] += exit.mass; });
        }
        eliminated_cells_ += static_cast<double>(width) * static_cast<double>(up + 1) * static_cast<double>(down + 1);
        if (eliminated_cells_ > elimination_cap_) {
            throw StateSpaceTooLarge("the ladder's highest step of these settings moves the balance too far to be "
                                         "solved; take a larger base unit or a smaller goal and loss limit",
                                     eliminated_cells_);
        }
        // p[from][to] within the band, at offset to - from + down.
        const std::size_t span = up + down + 1;
        std::vector<double> p(width * span, 0.0);
        const auto at = [&](std::size_t from, std::size_t to) -> double& { return p[from * span + to + down - from]; };
        for (const Move& m : moves) at(m.from, m.to) += m.p;

        // Censor the cells in ascending order: the moves into cell k are
        // redirected to where k goes next.
        std::vector<double> pivot(width, 0.0);
        for (std::size_t k = 0; k < width; ++k) {
            const std::size_t last_up = std::min(width - 1, k + up);
            CompensatedSum out_of_k;
            out_of_k.add(way_out[k]);
            for (std::size_t j = k + 1; j <= last_up; ++j) out_of_k.add(at(k, j));
            pivot[k] = out_of_k.value();
            if (!(pivot[k] > 0)) continue;  // a cell nothing can leave is never reached
            for (std::size_t i = k + 1; i <= std::min(width - 1, k + down); ++i) {
                const double into_k = at(i, k);
                if (into_k == 0) continue;
                const double f = into_k / pivot[k];
                for (std::size_t j = k + 1; j <= last_up; ++j) at(i, j) += f * at(k, j);
                way_out[i] += f * way_out[k];
            }
        }
        // x (I - P) = a through the factors: y ascending, then x descending.
        std::vector<double> x(width, 0.0);
        std::vector<double> carried(width, 0.0);
        for (std::size_t k = 0; k < width; ++k) {
            if (!(pivot[k] > 0)) continue;
            x[k] = (mass_[base + k] + carried[k]) / pivot[k];
            for (std::size_t j = k + 1; j <= std::min(width - 1, k + up); ++j) carried[j] += x[k] * at(k, j);
        }
        for (std::size_t k = width; k-- > 0;) {
            if (!(pivot[k] > 0)) continue;
            for (std::size_t i = k + 1; i <= std::min(width - 1, k + down); ++i) x[k] += x[i] * at(i, k) / pivot[k];
        }
        // Each cell played once with all its visits; its moves within the step
        // are in x already.
        for (std::size_t slot = 0; slot < width; ++slot) {
            if (x[slot] == 0) continue;
            reach(base + slot);
            if (pass(peak, balance_of(slot), top_step_, x[slot], [&](double, std::size_t, double) {}, leave)) {
                out.spins.add(x[slot]);
            }
        }
    }

    DoubleRules rules_;
    std::int64_t initial_cents_ = 0;
    std::int64_t lattice_ = 1;
    std::int64_t lowest_cents_ = 0;
    std::size_t top_step_ = 0;
    std::size_t peak_slots_ = 1;
    double space_ = 0;
    double eliminated_cells_ = 0;
    double elimination_cap_ = default_elimination_cap;
    std::vector<double> mass_;
    std::vector<unsigned char> reached_;
};

// Throws std::invalid_argument for settings a run cannot be played with and
// StateSpaceTooLarge above `state_cap`.
inline ExactOdds exact_odds(const RunSettings& settings, double state_cap = default_state_cap) {
    if (const auto problem = settings_problem(settings)) throw std::invalid_argument(*problem);
    return ExactSolver(settings, state_cap).solve();
}

}  // namespace tessaro::core
