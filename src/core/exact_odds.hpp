// The exact outcome of a live run that bets every pass on a fair wheel.
//
// Any two different dozens win with probability 24/37 (24/38 with a double
// zero) whatever the mode picks, so the money process is a Markov chain on (balance, last peak, ladder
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
#pragma once

#include "core/money.hpp"
#include "core/live_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds {
    std::array<double, stop_reason_count> by_reason{};
    std::array<double, outcome_count> by_outcome{};
    double mean_final_balance = 0;
    double mean_spins = 0;
    double mean_staked = 0;  // money placed on the table over a run
    double final_balance_sd = 0;
    std::optional<double> mean_final_balance_missed;  // over the runs that stop short of the goal, if any
    std::uint64_t states = 0;                             // reachable states solved
    std::vector<std::pair<double, double>> final_balance;  // (balance, probability), balance ascending
    // The run's length and its lowest balance after a result (the start
    // counts), when the settings allow solving them spin by spin (see
    // ExactSolver::risk); ascending, with their probabilities.
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins;
    std::optional<std::vector<std::pair<double, double>>> lowest_balance;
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

// A solve stopped because it was asked to (see ExactSolver::set_interrupt).
struct SolveInterrupted {};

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

// A bound on the states a solve reaches (ExactSolver::reachable_bound, on
// the settings tried 1 to 12 times the states reached): at most a few
// seconds, about 100 ns a state reached.
inline constexpr double default_state_cap = 40e6;
// Balances times merged steps of one peak's chain, held at once (9 bytes a cell).
inline constexpr double chain_cell_cap = 1e8;
// States played over all spins by the spin-by-spin solve of the run's length
// and lowest balance: a few seconds at most.
inline constexpr double default_risk_work_cap = 1e7;
// Cells times band widths eliminated at the ladder's highest step, over the
// whole solve: at most a few seconds.
inline constexpr double default_elimination_cap = 4e9;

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
        const std::vector<double> running_max = running_maximum(rules_.fib());
        const auto covering = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            0, safest_index_by_search(rules_.fib(), running_max, rules_.base_unit(), widest_need_floor,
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
        space_ = reachable_bound(running_max);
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

    ExactOdds solve() {
        std::map<std::int64_t, CompensatedSum> finals;  // final balance in cents -> probability
        std::array<CompensatedSum, stop_reason_count> by_reason;
        CompensatedSum spins, staked, missed, missed_money;
        ExactOdds odds;
        play_chains(
            [&](const Excursion& excursion, double scale) {
                odds.states += excursion.states;
                spins.add(scale * excursion.spins.value());
                staked.add(scale * excursion.staked.value());
            },
            [&](const Exit& exit, double mass) {
                by_reason[static_cast<std::size_t>(*exit.reason)].add(mass);
                finals[exit.cents].add(mass);
                if (*exit.reason != StopReason::goal) {
                    missed.add(mass);
                    missed_money.add(mass * dollars(exit.cents));
                }
            });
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
        CompensatedSum variance;
        for (const auto& [balance, p] : odds.final_balance) {
            variance.add(p * (balance - odds.mean_final_balance) * (balance - odds.mean_final_balance));
        }
        odds.final_balance_sd = std::sqrt(std::max(variance.value(), 0.0));
        odds.mean_staked = staked.value();
        if (missed.value() > 0) odds.mean_final_balance_missed = missed_money.value() / missed.value();
        return odds;
    }

    // The distributions of the run's length and of its lowest balance (the
    // start, or a balance after a result), each ascending, or nothing when
    // its solve would play more than `work_cap` states in all.
    //  * The length: the chain played spin by spin until less than
    //    `leftover` of the probability still plays.
    //  * The lowest balance: for each balance L of the lattice below the
    //    start, the chance that a result ever leaves the balance below L is
    //    the same solve as the run's with that result made an end; the
    //    chance of each lowest balance is the step between two of them
    //    (within the sum of their errors: the one subtraction of the solve).
    //    A balance no result can leave gives two identical solves, so
    //    exactly 0.
    // `mean_spins` (what solve() found) tells a solve far over the cap
    // before it starts: most states play for about that many spins.
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins_distribution(
        std::uint64_t states, double mean_spins, double work_cap = default_risk_work_cap, double leftover = 1e-16) {
        if (static_cast<double>(states) * mean_spins > 4 * work_cap) return std::nullopt;
        struct Cell {
            std::int64_t peak, balance;
            std::size_t step;
            double mass;
            auto key() const noexcept { return std::tie(peak, balance, step); }
        };
        std::vector<Cell> now{{initial_cents_, initial_cents_, 0, 1.0}}, next;
        std::map<std::uint64_t, CompensatedSum> spins;
        double work = 0;
        for (std::uint64_t spin = 0; !now.empty(); ++spin) {
            check_interrupt();
            work += static_cast<double>(now.size());
            if (work > work_cap) return std::nullopt;
            next.clear();
            CompensatedSum playing;
            for (const Cell& cell : now) {
                const auto land = [&](double balance, std::size_t step, double mass) {
                    next.push_back({cell.peak, cents(balance), step, mass});
                    playing.add(mass);
                };
                const auto leave = [&](const Exit& exit) {
                    if (exit.reason) {
                        spins[exit.settled ? spin + 1 : spin].add(exit.mass);
                    } else {
                        next.push_back({exit.cents, exit.cents, 0, exit.mass});
                        playing.add(exit.mass);
                    }
                };
                pass(cell.peak, dollars(cell.balance), cell.step, cell.mass, land, leave);
            }
            if (playing.value() < leftover) break;
            std::sort(next.begin(), next.end(), [](const Cell& a, const Cell& b) { return a.key() < b.key(); });
            now.clear();
            for (const Cell& cell : next) {
                if (!now.empty() && now.back().key() == cell.key()) {
                    now.back().mass += cell.mass;
                } else {
                    now.push_back(cell);
                }
            }
        }
        std::vector<std::pair<std::uint64_t, double>> out;
        for (const auto& [n, sum] : spins) out.emplace_back(n, sum.value());
        return out;
    }

    // `states`: what solve() counted. A solve also walks every cell of the
    // chains it enters, reached or not, at a small part of a state's cost.
    std::optional<std::vector<std::pair<double, double>>> lowest_balance_distribution(
        std::uint64_t states, double work_cap = default_risk_work_cap) {
        const std::int64_t thresholds = (initial_cents_ - lowest_cents_) / lattice_;
        const double cost_of_a_solve = static_cast<double>(states) + cells_walked_ / 32;
        if (static_cast<double>(thresholds) * cost_of_a_solve > work_cap) return std::nullopt;
        // below[k]: the chance of a result below lowest_cents_ + k lattices;
        // none is below the lowest, every run's lowest is at most the start.
        std::vector<double> below(static_cast<std::size_t>(thresholds) + 2, 0.0);
        below.back() = 1;
        for (std::int64_t k = 1; k <= thresholds; ++k) {
            dip_below_ = lowest_cents_ + k * lattice_;
            CompensatedSum dipped;
            play_chains([](const Excursion&, double) {},
                        [&](const Exit& exit, double mass) {
                            if (exit.dipped) dipped.add(mass);
                        });
            below[static_cast<std::size_t>(k)] = dipped.value();
        }
        dip_below_ = no_dip;
        std::vector<std::pair<double, double>> out;
        for (std::size_t k = 0; k + 1 < below.size(); ++k) {
            const double p = below[k + 1] - below[k];
            if (p != 0) out.emplace_back(dollars(lowest_cents_ + static_cast<std::int64_t>(k) * lattice_), p);
        }
        return out;
    }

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
    double reachable_bound(const std::vector<double>& running_max) const {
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
            if (k % 1024 == 0) check_interrupt();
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
            out.played(x[slot], pass(peak, balance_of(slot), top_step_, x[slot], [&](double, std::size_t, double) {}, leave));
        }
    }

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
    double elimination_cap_ = default_elimination_cap;
    std::vector<double> mass_;
    std::vector<unsigned char> reached_;
    std::function<bool()> interrupted_;
    double cells_walked_ = 0;  // by the chains explored, reached or not
};

// Throws std::invalid_argument for settings a run cannot be played with and
// StateSpaceTooLarge above `state_cap`. With `distributions`, the run's
// length and lowest balance too: they cost tens of solves (one a balance
// between the start and the floor, and one a spin of the longest runs).
// `interrupted` as for ExactSolver::set_interrupt.
inline ExactOdds exact_odds(const RunSettings& settings, double state_cap = default_state_cap,
                            bool distributions = false, std::function<bool()> interrupted = {}) {
    if (const auto problem = settings_problem(settings)) throw std::invalid_argument(*problem);
    ExactSolver solver(settings, state_cap);
    solver.set_interrupt(std::move(interrupted));
    ExactOdds odds = solver.solve();
    if (distributions) {
        odds.spins = solver.spins_distribution(odds.states, odds.mean_spins);
        odds.lowest_balance = solver.lowest_balance_distribution(odds.states);
    }
    return odds;
}

}  // namespace tessaro::core
