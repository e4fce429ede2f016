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
// (a new peak, or the start). Below the peak a state is its shortfall and
// step, and its pass is the same at every peak but for the floor (shape.hpp):
// the states and moves are explored once and each chain plays the prefix of
// them its floor distance holds. From below the peak a loss climbs a step and
// a win keeps the step and raises the balance; so within a chain, steps in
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
//    elimination without subtraction (highest_step.hpp).
// Every probability is then a finite sum of products and quotients of
// positive terms, so rounding errors cannot cancel into a large one: a cell's
// mass takes a few additions from few predecessors, and the totals over the
// many ends of a run (ways of stopping, final balances, spins, the mass
// entering each chain) are compensated sums. Each probability is within
// 1e-12, in practice within a few units of 1e-15.
//
// The states a solve reaches are counted before it starts, from the shape:
// chain P holds the states of reach up to its floor distance, and the chains
// entered follow from the peaks each chain's wins reach.
//
// This header holds the class with the chains by peak, their excursions and
// the count; highest_step.hpp, risk.hpp and odds.hpp define the rest of its
// members, each including this one, and callers include odds.hpp, which
// brings them all (explore() hands highest_step a lambda of its own, so that
// template's definition must be in every file that solves).
#pragma once

#include "core/exact/compensated_sum.hpp"
#include "core/exact/limits.hpp"
#include "core/exact/shape.hpp"
#include "core/rules/live_rules.hpp"
#include "core/rules/money.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaro::core {

struct ExactOdds;

// The bounds of the solve's states. The lowest balance a live state holds, a
// cent spared for rounding (a live balance is at or above the floor), so the
// largest shortfall is the goal line (above every live peak) less this; and
// the largest bet of both dozens that fits between the floor and the goal.
inline double lowest_live_balance(const DoubleRules& rules) { return rules.loss_floor() - 0.02; }
inline double widest_placeable_bet(const DoubleRules& rules) { return rules.goal_line() - rules.loss_floor() + 0.02; }

class ExactSolver {
public:
    // The settings' states are explored and counted here, and refused past
    // the caps. `interrupted()` is asked between short pieces of the work,
    // here and in the solves (a stretch of states explored, a chain, a spin,
    // a stretch of eliminations), on the thread that made the solver; true
    // ends the work with SolveInterrupted. It should be cheap to ask often.
    explicit ExactSolver(const RunSettings& settings, double state_cap = default_state_cap,
                         double shape_cap = default_shape_cap, std::function<bool()> interrupted = {})
        : rules_(settings),
          win_(pair_win_probability(settings.wheel)),
          loss_(pair_loss_probability(settings.wheel)),
          interrupted_(std::move(interrupted)) {
        initial_cents_ = cents(rules_.start());
        floor_cents_ = cents(rules_.loss_floor());
        goal_cents_ = cents(rules_.goal_line());
        // The step that covers the largest shortfall below a peak.
        const auto covering = static_cast<std::size_t>(std::max<std::ptrdiff_t>(
            0, safest_index_by_search(rules_.fib(), rules_.running_max(), rules_.base_unit(),
                                      lowest_live_balance(rules_), rules_.goal_line())));
        // Steps from the start of a flat end of the ladder on stake alike
        // (a loss keeps them there and the cap below the peak treats them as
        // one), so they are merged into that first one too.
        const std::size_t flat = flat_tail_start(rules_.fib());
        top_step_ = std::min(covering, flat);
        top_covers_ = covering < rules_.last_step() && covering <= flat;
        // Balances move by the stakes that can be placed: within the table's
        // maximum, and a bet of both that fits between the floor and the goal.
        const double widest_bet = widest_placeable_bet(rules_);
        lattice_ = 0;
        std::int64_t largest_stake = 0;
        for (std::size_t i = 0; i <= top_step_; ++i) {
            const double stake = stake_per_dozen_at(DoubleMoney{}, rules_.base_unit(), rules_.fib(), i);
            if (stake <= rules_.table_max() && 2 * stake <= widest_bet) {
                lattice_ = std::gcd(lattice_, cents(stake));
                largest_stake = std::max(largest_stake, cents(stake));
            }
        }
        // No stake can be placed: the run stops before its first bet.
        if (lattice_ == 0) lattice_ = goal_cents_ - floor_cents_ + 2;
        lowest_cents_ = initial_cents_ - lattice_ * ceil_div(initial_cents_ - floor_cents_ + 1, lattice_);
        peak_slots_ = std::max<std::int64_t>(ceil_div(goal_cents_ + 1 - initial_cents_, lattice_), 1);

        const std::int64_t highest_peak = initial_cents_ + (peak_slots_ - 1) * lattice_;
        // Counted to the end while within a few times the cap (or the default cap).
        const double counted_to = refusal_count_factor * std::max(state_cap, default_state_cap);
        try {
            // Each chain a run of wins at the first step enters holds at least
            // the states of the lowest: refused as soon as they are too many.
            shape_ = ShortfallShape::explore(rules_, top_step_, top_covers_, lattice_, highest_peak,
                                             highest_peak - floor_cents_, shape_cap, [this] { check_interrupt(); },
                                             floor_distance(initial_cents_), counted_to / chains_won_at_first_step());
        } catch (const ShortfallShape::LowestChainPassed&) {
            throw state_space_refusal("more than " + whole_text(counted_to), state_cap, counted_to);
        }
        shape_cap_ = shape_cap;
        // The peaks ahead of a chain that its wins reach: a window as wide as
        // the shape's largest rise, or, when each chain has a shape of its
        // own, the largest stake (no win lifts the peak by more); and no
        // wider than the goal (a rise past it ends the run).
        const std::int64_t widest_rise = std::min(
            peak_slots_, shape_.fragile() ? largest_stake / lattice_ : shape_.widest_rise());
        if (widest_rise > most_rise_slots) {
            throw StateSpaceTooLarge("a win of these settings lifts the peak by " + whole_text(static_cast<double>(widest_rise)) +
                                         " steps of the balance at once, over the limit of " +
                                         whole_text(most_rise_slots) +
                                         "; take a larger base unit or a ladder that grows less",
                                     static_cast<double>(widest_rise));
        }
        ring_slots_ = static_cast<std::size_t>(widest_rise + 2);
        space_ = count_states(counted_to);
        if (space_ <= state_cap && eliminated_cells_ > default_elimination_cap) {
            throw StateSpaceTooLarge("the ladder's highest step of these settings moves the balance too far to be "
                                         "solved; take a larger base unit or a smaller goal and loss limit",
                                     eliminated_cells_);
        }
        if (space_ > state_cap) {
            const std::string states = space_ > counted_to ? "more than " + whole_text(counted_to) : whole_text(space_);
            throw state_space_refusal(states, state_cap, space_);
        }
    }

    // The states the solve reaches, counted before it.
    double state_space() const noexcept { return space_; }
    // Whether each chain is explored at its own peak (see shape.hpp).
    bool chains_explored_apart() const noexcept { return shape_.fragile(); }

    // In odds.hpp, beside the result. The chains are kept for the
    // distributions; those explored at their own peak only with `keep_chain_shapes`.
    ExactOdds solve(bool keep_chain_shapes = false);

    // The distributions of the run's length and lowest balance (risk.hpp),
    // after solve(); nothing when their work or memory would pass `options`'
    // budget.
    std::optional<std::vector<std::pair<std::uint64_t, double>>> spins_distribution(const ExactOptions& options,
                                                                                   double leftover = 1e-16);
    std::optional<std::vector<std::pair<double, double>>> lowest_balance_distribution(const ExactOptions& options);

private:
    // An end of the run, where mass leaves a chain but for the tops of higher chains.
    struct Exit {
        std::int64_t cents;
        double mass;
        StopReason reason;
        bool settled;  // after a result, not before a bet
    };
    struct Excursion {
        CompensatedSum returned;
        CompensatedSum spins;
        CompensatedSum staked;
        CompensatedSum dipped;  // results below the dip level of the solve, made ends

        // A pass from a state holding `mass` that placed `bet`.
        void played(double mass, double bet) {
            spins.add(mass);
            staked.add(mass * bet);
        }
    };
    // One chain as the solve met it: its peak, its shape and the states it holds.
    struct Chain {
        std::int64_t peak;
        std::size_t held;
        const ShortfallShape* shape;  // none when not kept (see solve)
    };
    // What one walk through the chains works on, one per thread: the masses
    // of a chain's states, its states in forward order (those of the highest
    // step apart when they are solved together), the exits of its excursion
    // and the work of the banded solves.
    struct Scratch {
        std::vector<double> mass;
        std::vector<std::uint32_t> forward;
        std::vector<std::uint32_t> highest;
        std::size_t ordered = 0;  // the states of the shape in `forward` and `highest`
        const ShortfallShape* ordered_shape = nullptr;
        std::vector<Exit> exits;
        std::vector<double> to_peak;          // by the lattice slots of a win above the peak
        std::vector<std::uint32_t> peaks_won;  // the slots of to_peak that hold mass
        std::vector<std::int32_t> position;  // of a state among the highest step's
        std::function<void()> check;  // between chains and stretches of eliminations; throws to stop
    };

    class ChainIndex;  // risk.hpp

    // Whether every chain solve() entered has its shape still: not so when
    // chains explored at their own peak were not kept (see solve).
    bool chain_shapes_kept() const noexcept {
        return std::all_of(chains_.begin(), chains_.end(), [](const Chain& c) { return c.shape != nullptr; });
    }

    static std::int64_t cents(double money) noexcept { return static_cast<std::int64_t>(cents_in_range(money)); }
    static double dollars(std::int64_t c) noexcept { return static_cast<double>(c) / 100.0; }
    static std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept { return a <= 0 ? 0 : (a + b - 1) / b; }

    // The refusal of a state space of `states` (its count in words) over `state_cap`.
    static StateSpaceTooLarge state_space_refusal(const std::string& states, double state_cap, double size) {
        return StateSpaceTooLarge("the state space of these settings (" + states +
                                      " states of peak, balance and ladder step) is over the limit of " +
                                      whole_text(state_cap) + "; take a larger base unit or a smaller goal and loss limit",
                                  size);
    }

    bool interrupt_asked() const { return interrupted_ && interrupted_(); }
    void check_interrupt() const {
        if (interrupt_asked()) throw SolveInterrupted{};
    }

    std::int64_t floor_distance(std::int64_t peak) const noexcept { return peak - floor_cents_; }
    // The states of the chain of `peak`: only its top when the run stops
    // there at the goal (a start on the goal line).
    std::size_t held_at(const ShortfallShape& shape, std::int64_t peak) const noexcept {
        return peak >= goal_cents_ ? 1 : shape.held_within(floor_distance(peak));
    }

    // The chain of `peak` explored at its own peak.
    ShortfallShape shape_explored_at(std::int64_t peak) const {
        return ShortfallShape::explore(rules_, top_step_, top_covers_, lattice_, peak, floor_distance(peak), shape_cap_,
                                       [this] { check_interrupt(); });
    }

    // The chains from the start to the goal line that wins at the first step
    // enter one after the other, when the start can bet (else the start's
    // alone): each win there lifts the peak by the first stake.
    double chains_won_at_first_step() const {
        const double stake = stake_per_dozen_at(DoubleMoney{}, rules_.base_unit(), rules_.fib(), 0);
        const std::int64_t rise = stake < cents_fast_limit ? cents(stake) : 0;
        const bool bets = initial_cents_ < goal_cents_ && rules_.table_limit_ok(stake) && rise > 0 &&
                          initial_cents_ - 2 * rise >= floor_cents_;
        return bets ? static_cast<double>((goal_cents_ - 1 - initial_cents_) / rise + 1) : 1.0;
    }

    // The states the solve will reach: each chain entered holds the states of
    // the shape within its floor distance, and it enters the peaks its wins
    // reach from there. Stops counting once past `most`. Sums as well a
    // bound on the cells the banded solves will eliminate (eliminated_cells_).
    double count_states(double most) {
        eliminated_cells_ = 0;
        const std::span<const ShortfallShape::PeakExit> exits = shape_.peak_exits();
        std::size_t next_exit = 0;
        // Bit sets over a window of peak slots, a ring: the rises the wins
        // within the floor distance make, and the slots entered ahead.
        const std::size_t words = ring_slots_ / 64 + 1;
        const std::uint64_t ring_bits = 64 * words;
        std::vector<std::uint64_t> rises(words, 0), ahead(words, 0);
        std::vector<std::size_t> rise_words;  // the words of `rises` with a bit set
        double states = 0;
        std::size_t since_check = 0;
        for (std::int64_t slot = 0; slot < peak_slots_;) {
            const std::int64_t peak = initial_cents_ + slot * lattice_;
            if (slot > 0 && peak >= goal_cents_) break;  // a win up to here ends at the goal
            const std::int64_t distance = floor_distance(peak);
            states += static_cast<double>(held_at(shape_, peak));
            eliminated_cells_ += shape_.highest_step_cells_within(distance);
            if (states > most) return states;
            for (; next_exit < exits.size() && exits[next_exit].needs <= distance; ++next_exit) {
                const auto rise = static_cast<std::uint64_t>(exits[next_exit].rise);
                if (rise + 2 > ring_slots_) continue;  // past the goal from every peak
                if (rises[rise / 64] == 0) rise_words.push_back(rise / 64);
                rises[rise / 64] |= std::uint64_t{1} << (rise % 64);
            }
            // ahead |= rises turned to start at this slot.
            const std::uint64_t at = static_cast<std::uint64_t>(slot) % ring_bits;
            const std::size_t word_shift = at / 64;
            const unsigned bit_shift = at % 64;
            for (const std::size_t i : rise_words) {
                ahead[(i + word_shift) % words] |= rises[i] << bit_shift;
                if (bit_shift != 0) ahead[(i + word_shift + 1) % words] |= rises[i] >> (64 - bit_shift);
            }
            // The next slot entered: the first bit set after this one.
            std::uint64_t step = 0;
            for (std::size_t k = 0; k <= words && step == 0; ++k) {
                const std::size_t w = (word_shift + k) % words;
                std::uint64_t bits = ahead[w];
                if (k == 0) bits &= bit_shift == 63 ? 0 : ~std::uint64_t{0} << (bit_shift + 1);
                if (k == words) bits &= bit_shift == 0 ? 0 : ~(~std::uint64_t{0} << bit_shift);
                if (bits == 0) continue;
                const std::uint64_t found = 64 * w + static_cast<std::uint64_t>(std::countr_zero(bits));
                step = (found + ring_bits - at) % ring_bits;
                ahead[w] &= ~(std::uint64_t{1} << (found % 64));
            }
            if (step == 0) break;  // no higher peak is entered
            slot += static_cast<std::int64_t>(step);
            if ((since_check += rise_words.size() + step / 64 + 1) > 1 << 16) {
                since_check = 0;
                check_interrupt();
            }
        }
        return states;
    }

    // The states of `chain` in forward order in `w` (see Scratch); the shared
    // shape's grow by merging the ones a wider floor distance adds.
    void order_states(const Chain& chain, Scratch& w) const {
        const ShortfallShape& shape = *chain.shape;
        if (w.ordered_shape != &shape || w.ordered > chain.held) {
            w.ordered_shape = &shape;
            w.ordered = 1;  // the top is played first, apart
            w.forward.clear();
            w.highest.clear();
        }
        if (w.ordered == chain.held) return;
        const bool apart = !top_covers_;
        const std::size_t added = chain.held - w.ordered;
        if (added * 16 >= shape.size()) {
            // Many states added: the shape's forward order, filtered, costs less than sorting them.
            w.forward.clear();
            w.highest.clear();
            const std::span<const std::uint32_t> order = shape.forward_order();
            for (std::size_t position = 1; position < order.size(); ++position) {
                if (order[position] >= chain.held) continue;
                const bool highest = apart && position >= shape.highest_first();
                (highest ? w.highest : w.forward).push_back(order[position]);
            }
            w.ordered = chain.held;
            return;
        }
        const auto by_position = [&](std::uint32_t a, std::uint32_t b) {
            return shape.forward_position(a) < shape.forward_position(b);
        };
        const std::size_t forward_old = w.forward.size(), highest_old = w.highest.size();
        for (std::size_t r = w.ordered; r < chain.held; ++r) {
            const bool highest = apart && shape.forward_position(r) >= shape.highest_first();
            (highest ? w.highest : w.forward).push_back(static_cast<std::uint32_t>(r));
        }
        for (auto [list, old] : {std::pair{&w.forward, forward_old}, std::pair{&w.highest, highest_old}}) {
            const auto middle = list->begin() + static_cast<std::ptrdiff_t>(old);
            std::sort(middle, list->end(), by_position);
            std::inplace_merge(list->begin(), middle, list->end(), by_position);
        }
        w.ordered = chain.held;
    }

    // Every chain, lowest peak first, each entered with the mass that reaches
    // its top: `on_chain(chain, excursion, scale)` for each chain solved and
    // `on_end(exit, mass)` for each end of the run (with `ends` false, only the
    // chains' totals are made). `shape_of(peak)` gives a chain's shape. A
    // result that leaves the balance below `dip_below` cents ends the run
    // there, as a dip, counted in the excursion's `dipped`.
    template <class ShapeOf, class OnChain, class OnEnd>
    void play_chains(std::int64_t dip_below, bool ends, Scratch& w, ShapeOf&& shape_of, OnChain&& on_chain,
                     OnEnd&& on_end) const {
        std::vector<CompensatedSum> entering(ring_slots_);
        entering[0].add(1.0);
        std::int64_t pending_until = 0;  // the highest slot with mass waiting
        for (std::int64_t slot = 0; slot < peak_slots_ && slot <= pending_until; ++slot) {
            CompensatedSum& waiting = entering[static_cast<std::size_t>(slot) % ring_slots_];
            const double entered = waiting.value();
            waiting = CompensatedSum{};
            if (entered == 0) continue;
            if (w.check) w.check();
            const std::int64_t peak = initial_cents_ + slot * lattice_;
            Chain chain{peak, 0, shape_of(peak)};
            chain.held = held_at(*chain.shape, peak);
            const std::int64_t dip_shortfall =
                dip_below == no_dip ? std::numeric_limits<std::int64_t>::max() : peak - dip_below;
            const Excursion excursion = explore(chain, dip_shortfall, ends, w);
            const double scale = entered / (1 - excursion.returned.value());
            on_chain(chain, excursion, scale);
            for (const Exit& exit : w.exits) on_end(exit, scale * exit.mass);
            for (const std::uint32_t above : w.peaks_won) {
                const std::int64_t to = slot + above;
                entering[static_cast<std::size_t>(to) % ring_slots_].add(scale * std::exchange(w.to_peak[above], 0.0));
                pending_until = std::max(pending_until, to);
            }
        }
    }

    static constexpr std::int64_t no_dip = std::numeric_limits<std::int64_t>::min();

    // The chain's excursion from its top with unit mass: a loss that lands
    // deeper than `dip_shortfall` below the peak is a dip. Its ways out to
    // higher chains in w.exits, and with `ends` its ends too.
    Excursion explore(const Chain& chain, std::int64_t dip_shortfall, bool ends, Scratch& w) const {
        Excursion out;
        w.exits.clear();
        w.peaks_won.clear();
        if (w.to_peak.size() != ring_slots_) w.to_peak.assign(ring_slots_, 0.0);
        const ShortfallShape& shape = *chain.shape;
        order_states(chain, w);
        w.mass.assign(chain.held, 0.0);
        const std::int64_t peak = chain.peak;
        const std::int64_t distance = floor_distance(peak);
        // The pass of state `r` holding mass `m`; with `within` false, the
        // moves to states of the chain are left out (they are counted already).
        const auto play = [&](std::size_t r, double m, bool within) {
            const ShapeState& x = shape[r];
            // The checks before the bet in the run's order: the loss limit,
            // the goal (only the start can stand on it), the table's maximum.
            const auto stop = [&](StopReason reason) {
                if (ends) w.exits.push_back({peak - x.shortfall, m, reason, false});
            };
            if (x.threat > distance) return stop(StopReason::loss_limit_stop);
            if (peak - x.shortfall >= goal_cents_) return stop(StopReason::goal);
            if (x.table_refused) return stop(StopReason::table_max_stop);
            out.played(m, x.bet);
            // A loss lands at the shortfall the bet was allowed, never past the floor.
            const double lost = m * loss_, won = m * win_;
            if (x.threat > dip_shortfall) {
                out.dipped.add(lost);
            } else if (within) {
                w.mass[static_cast<std::size_t>(x.loss_to)] += lost;
            }
            if (x.win_to >= 0) {
                if (within) w.mass[static_cast<std::size_t>(x.win_to)] += won;
            } else if (x.rise == 0) {
                out.returned.add(won);
            } else if (const std::int64_t new_peak = peak + x.rise * lattice_; new_peak >= goal_cents_) {
                if (ends) w.exits.push_back({new_peak, won, StopReason::goal, true});
            } else {
                const auto above = static_cast<std::uint32_t>(x.rise);
                if (w.to_peak[above] == 0) w.peaks_won.push_back(above);
                w.to_peak[above] += won;
            }
        };
        play(0, 1.0, true);
        for (const std::uint32_t r : w.forward) {
            const double m = std::exchange(w.mass[r], 0.0);
            if (m != 0) play(r, m, true);
        }
        if (!w.highest.empty()) highest_step(chain, dip_shortfall, w, play);
        return out;
    }

    // The ladder's highest step when the balance moves both ways there (highest_step.hpp).
    template <class Play>
    void highest_step(const Chain& chain, std::int64_t dip_shortfall, Scratch& w, Play&& play) const;

    DoubleRules rules_;
    double win_, loss_;  // of a bet on two dozens
    bool top_covers_ = false;  // the highest step's stake covers every shortfall
    std::int64_t initial_cents_ = 0;
    std::int64_t floor_cents_ = 0;
    std::int64_t goal_cents_ = 0;
    std::int64_t lattice_ = 1;
    std::int64_t lowest_cents_ = 0;
    std::size_t top_step_ = 0;
    std::int64_t peak_slots_ = 1;
    std::size_t ring_slots_ = 1;
    double space_ = 0;
    double shape_cap_ = default_shape_cap;
    ShortfallShape shape_;
    std::vector<std::unique_ptr<const ShortfallShape>> own_shapes_;  // of the chains kept that have their own
    std::function<bool()> interrupted_;
    // For the distributions: every chain solve() entered, and a bound on the
    // cells the banded solves of the highest step eliminate in one solve.
    std::vector<Chain> chains_;
    double eliminated_cells_ = 0;
    double mean_spins_ = 0;
};

}  // namespace tessaro::core
