// The states of one chain of the exact solve in shortfall coordinates: below
// a peak P a state is (s, k), the balance P - s cents and the ladder step k.
// What a pass does there depends on P only through the loss floor: the stake
// follows from the shortfall and the step, a loss adds the bet to s and climbs
// a step, a win takes the stake off s (back at the peak, or above it, when the
// stake covers s), and the bet is refused when s plus the bet passes the floor
// distance D = P - floor. So one shape, explored once at the highest peak with
// the widest floor distance, serves every chain: chain P holds exactly the
// states whose reach (the least floor distance from which a run gets there
// from the top) is at most D(P). The states are kept in the order of their
// reach, so chain P's are a prefix of the shape.
//
// The stake of a state is the same at every peak because the live rule
// compares the stake with the shortfall P - B in doubles, within 1e-9: the
// difference of two balances can miss s / 100 by a few units in the last
// place of P. A state whose stake lies that close to its threshold makes the
// shape fragile; the solver then explores each chain at its own peak.
#pragma once

#include "core/exact/limits.hpp"
#include "core/rules/live_rules.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaro::core {

inline constexpr std::int64_t never_bets = std::numeric_limits<std::int64_t>::max();

struct ShapeState {
    std::int64_t shortfall;  // cents below the peak
    std::int64_t threat;     // the shortfall after a loss: a bet needs that much floor distance (never_bets: none)
    std::int64_t rise;       // lattices the peak rises by after a win that reaches it (0: back at the peak)
    double bet;              // money on both dozens
    std::int32_t loss_to;    // the state a loss lands on (-1 when the state never bets)
    std::int32_t win_to;     // the state a win lands on, -1 when it reaches the peak
    std::uint32_t step;      // merged at the highest step that matters
    bool table_refused;      // the table's maximum refuses the stake
};

class ShortfallShape {
public:
    std::span<const ShapeState> states() const noexcept { return states_; }
    const ShapeState& operator[](std::size_t rank) const noexcept { return states_[rank]; }
    std::size_t size() const noexcept { return states_.size(); }
    bool fragile() const noexcept { return fragile_; }

    // How many states a chain with floor distance D holds: those of reach <= D.
    std::size_t held_within(std::int64_t floor_distance) const noexcept {
        return static_cast<std::size_t>(std::upper_bound(reach_.begin(), reach_.end(), floor_distance) - reach_.begin());
    }
    std::int64_t reach(std::size_t rank) const noexcept { return reach_[rank]; }

    // Where each state stands in the forward order of a chain's solve (the
    // top, rank 0, comes before all): steps ascending, below the highest step
    // balances ascending, on it balances descending when its stake covers
    // every shortfall (highest_first() on); else its states are solved
    // together, balances ascending.
    std::uint32_t forward_position(std::size_t rank) const noexcept { return forward_position_[rank]; }
    // The ranks in forward order, the top first.
    std::span<const std::uint32_t> forward_order() const noexcept { return forward_order_; }
    std::uint32_t highest_first() const noexcept { return highest_first_; }

    // A win that lifts the peak from a state of reach <= D, by the floor
    // distance from which it is made.
    struct PeakExit {
        std::int64_t needs;  // floor distance: the reach of the state and its bet
        std::int64_t rise;
    };
    std::span<const PeakExit> peak_exits() const noexcept { return peak_exits_; }
    // The largest rise of the peak a win makes, in lattices.
    std::int64_t widest_rise() const noexcept { return peak_exits_.empty() ? 0 : widest_rise_; }

    // When the highest step's states are solved together: a bound on the
    // cells the banded elimination of a chain with floor distance D works
    // on, its states there times the band its moves span among all of them.
    double highest_step_cells_within(std::int64_t floor_distance) const noexcept {
        const auto held = std::upper_bound(highest_reach_.begin(), highest_reach_.end(), floor_distance) -
                          highest_reach_.begin();
        return static_cast<double>(held) * highest_band_;
    }

    // A lowest chain holding more states than asked for (see explore).
    struct LowestChainPassed {};

    // Explores the states below `peak` (cents) reached within `floor_distance`
    // of it; refuses with StateSpaceTooLarge past `most_states`. fragile()
    // tells whether a stake could differ at a lower peak.
    // Every shortfall is a multiple of `lattice` cents. Throws
    // LowestChainPassed when more than `most_in_lowest` states are reached
    // within `lowest_distance`, the floor distance of the lowest chain: as
    // soon as that many are explored, or in place of the refusal past
    // `most_states` when the lowest chain alone holds that many.
    static ShortfallShape explore(const DoubleRules& rules, std::size_t top_step, bool top_covers, std::int64_t lattice,
                                  std::int64_t peak, std::int64_t floor_distance, double most_states,
                                  const std::function<void()>& check_interrupt, std::int64_t lowest_distance = 0,
                                  double most_in_lowest = std::numeric_limits<double>::infinity());

private:
    template <class Row>
    static ShortfallShape explore_by_steps(const DoubleRules& rules, std::size_t top_step, bool top_covers,
                                           std::int64_t lattice, std::int64_t peak, std::int64_t floor_distance,
                                           double most_states, const std::function<void()>& check_interrupt,
                                           std::int64_t lowest_distance, double most_in_lowest);

    std::vector<ShapeState> states_;
    std::vector<std::int64_t> reach_;
    std::vector<std::uint32_t> forward_position_;
    std::vector<std::uint32_t> forward_order_;
    std::vector<PeakExit> peak_exits_;
    std::int64_t widest_rise_ = 0;
    std::uint32_t highest_first_ = 0;
    std::vector<std::int64_t> highest_reach_;  // of the highest step's states, ascending, when solved together
    double highest_band_ = 0;
    bool fragile_ = false;
};

namespace shape_detail {

inline std::int64_t cents_of(double money) noexcept { return static_cast<std::int64_t>(cents_in_range(money)); }
inline double dollars(std::int64_t c) noexcept { return static_cast<double>(c) / 100.0; }

// Whether the live rule stakes the same step at shortfall `s` cents, walk
// step `k`, for every peak up to `peak_max` cents: the running maxima on each
// side of the first covering one are farther from the threshold s/100 - 1e-9
// than the error of a difference of two balances there.
inline bool staked_step_is_translation_exact(std::span<const double> running_max, double base_unit, std::int64_t s,
                                             std::size_t k, std::int64_t peak_max) noexcept {
    if (s <= 0 || k == 0) return true;
    const double threshold = covering_threshold(dollars(s));
    const double margin = 16 * DBL_EPSILON * std::max(1.0, std::fabs(dollars(peak_max)));
    const std::size_t reach = std::min(k + 1, running_max.size());
    // The first covering running maximum (they only grow).
    const std::size_t first = static_cast<std::size_t>(
        std::partition_point(running_max.begin(), running_max.begin() + static_cast<std::ptrdiff_t>(reach),
                             [&](double m) { return !(base_unit * m >= threshold); }) -
        running_max.begin());
    if (first < reach && !(base_unit * running_max[first] - threshold > margin)) return false;
    const std::size_t below = first < reach ? first : reach;  // the last that does not cover
    return below == 0 || threshold - base_unit * running_max[below - 1] > margin;
}

// The states of one ladder step found so far, by shortfall slot (shortfall /
// lattice), and the ones still to explore, taken in the step's forward order
// (shortfalls descending, or ascending on a highest step whose stake covers
// every shortfall). Wins and losses only ever add states on the side still
// to come, so the next one is the nearest mark past the last taken. Dense:
// an array over every slot and a bit a slot; Sparse: a hash map and a heap,
// for floor distances of more slots than are worth an array.
class DenseRow {
public:
    explicit DenseRow(std::uint64_t slots) : id_(static_cast<std::size_t>(slots), -1), marks_(slots / 64 + 1, 0) {}
    std::int32_t find(std::uint64_t slot) const noexcept { return id_[slot]; }
    void insert(std::uint64_t slot, std::int32_t id) {
        id_[slot] = id;
        marks_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        touched_.push_back(slot);
        lowest_word_ = std::min(lowest_word_, slot / 64);
        highest_word_ = std::max(highest_word_, slot / 64);
    }
    void start(bool descending) noexcept {
        descending_ = descending;
        word_ = descending ? highest_word_ : lowest_word_;
    }
    // The next slot to explore, unmarked; false when none is left.
    bool next(std::uint64_t& slot) noexcept {
        if (touched_.empty()) return false;
        for (;;) {
            if (const std::uint64_t bits = marks_[word_]; bits != 0) {
                const int bit = descending_ ? 63 - std::countl_zero(bits) : std::countr_zero(bits);
                marks_[word_] &= ~(std::uint64_t{1} << bit);
                slot = 64 * word_ + static_cast<std::uint64_t>(bit);
                return true;
            }
            if (descending_ ? word_ == 0 : word_ >= highest_word_) return false;
            word_ += descending_ ? -1 : 1;
        }
    }
    void reset() noexcept {
        for (const std::uint64_t slot : touched_) {
            id_[slot] = -1;
            marks_[slot / 64] = 0;
        }
        touched_.clear();
        lowest_word_ = std::numeric_limits<std::uint64_t>::max();
        highest_word_ = 0;
    }

private:
    std::vector<std::int32_t> id_;
    std::vector<std::uint64_t> marks_;
    std::vector<std::uint64_t> touched_;
    std::uint64_t lowest_word_ = std::numeric_limits<std::uint64_t>::max(), highest_word_ = 0, word_ = 0;
    bool descending_ = true;
};

class SparseRow {
public:
    explicit SparseRow(std::uint64_t) {}
    std::int32_t find(std::uint64_t slot) const {
        const auto at = id_.find(slot);
        return at == id_.end() ? -1 : at->second;
    }
    void insert(std::uint64_t slot, std::int32_t id) {
        id_.emplace(slot, id);
        pending_.push_back(slot);
        if (started_) std::push_heap(pending_.begin(), pending_.end(), order());
    }
    void start(bool descending) {
        descending_ = descending;
        started_ = true;
        std::make_heap(pending_.begin(), pending_.end(), order());
    }
    bool next(std::uint64_t& slot) {
        if (pending_.empty()) return false;
        std::pop_heap(pending_.begin(), pending_.end(), order());
        slot = pending_.back();
        pending_.pop_back();
        return true;
    }
    void reset() {
        id_.clear();
        pending_.clear();
        started_ = false;
    }

private:
    // A heap's first is its greatest: the largest slot when descending.
    struct Order {
        bool descending;
        bool operator()(std::uint64_t a, std::uint64_t b) const noexcept { return descending ? a < b : a > b; }
    };
    Order order() const noexcept { return {descending_}; }
    std::unordered_map<std::uint64_t, std::int32_t> id_;
    std::vector<std::uint64_t> pending_;
    bool descending_ = true, started_ = false;
};

// A growing array in blocks of fixed size: nothing is moved, and no memory
// touched twice, as it grows.
template <class T>
class BlockArray {
public:
    T& operator[](std::size_t i) noexcept { return blocks_[i >> block_bits][i & (block_size - 1)]; }
    std::size_t size() const noexcept { return size_; }
    void push_back(const T& x) {
        if (size_ % block_size == 0) blocks_.emplace_back().reserve(block_size);
        blocks_.back().push_back(x);
        ++size_;
    }

private:
    static constexpr unsigned block_bits = 12;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// Dense rows (two, 4 bytes and a bit a slot each) while the slots times the
// steps are at most this many: past that, clearing the rows can cost more
// than a hash map's lookups for the few states a wide floor distance may hold.
inline constexpr std::uint64_t dense_row_cells = std::uint64_t{1} << 24;

}  // namespace shape_detail

inline ShortfallShape ShortfallShape::explore(const DoubleRules& rules, std::size_t top_step, bool top_covers,
                                              std::int64_t lattice, std::int64_t peak, std::int64_t floor_distance,
                                              double most_states, const std::function<void()>& check_interrupt,
                                              std::int64_t lowest_distance, double most_in_lowest) {
    const auto slots = static_cast<std::uint64_t>(floor_distance / lattice + 1);
    try {
        if (slots <= shape_detail::dense_row_cells / (top_step + 1)) {
            return explore_by_steps<shape_detail::DenseRow>(rules, top_step, top_covers, lattice, peak, floor_distance,
                                                            most_states, check_interrupt, lowest_distance,
                                                            most_in_lowest);
        }
        return explore_by_steps<shape_detail::SparseRow>(rules, top_step, top_covers, lattice, peak, floor_distance,
                                                         most_states, check_interrupt, lowest_distance,
                                                         most_in_lowest);
    } catch (const StateSpaceTooLarge&) {
        // Past `most_states` the lowest chain may hold too many states as
        // well, and that is the refusal to give: the states of reach within
        // its floor distance are the ones explored there.
        if (lowest_distance < floor_distance && most_in_lowest < most_states) {
            try {
                explore(rules, top_step, top_covers, lattice, peak, lowest_distance, most_in_lowest, check_interrupt);
            } catch (const StateSpaceTooLarge&) {
                throw LowestChainPassed{};
            }
        }
        throw;
    }
}

// The states step by step, each step in its forward order, so a state's
// reach is final when it is explored: every move into it comes from a lower
// step or from a state of its own step explored before it. Only a highest
// step whose balance goes both ways is explored in the order of reach.
template <class Row>
inline ShortfallShape ShortfallShape::explore_by_steps(const DoubleRules& rules, std::size_t top_step,
                                                       bool top_covers, std::int64_t lattice, std::int64_t peak,
                                                       std::int64_t floor_distance, double most_states,
                                                       const std::function<void()>& check_interrupt,
                                                       std::int64_t lowest_distance, double most_in_lowest) {
    using shape_detail::cents_of;
    using shape_detail::dollars;
    // By the order found in: each state (its shortfall and step from the
    // start, the rest once explored), its reach and whether it is explored.
    struct Found {
        ShapeState state;
        std::int64_t reach;
        bool explored;
    };
    shape_detail::BlockArray<Found> found;
    std::vector<std::uint32_t> order;  // the states in forward order
    const auto slots = static_cast<std::uint64_t>(floor_distance / lattice + 1);
    // A shortfall's slot; a division costs more than the rest of a lookup,
    // and most lattices are one cent.
    const auto slot_of = [lattice](std::int64_t s) {
        return static_cast<std::uint64_t>(lattice == 1 ? s : s / lattice);
    };
    // The rows of the step being explored and of the next: a loss climbs one
    // step (or stays on the highest), a win keeps the step.
    Row rows[2] = {Row(slots), Row(slots)};
    std::size_t step_now = 0;
    int row_now = 0;
    bool descending = true;        // the order of the step being explored
    std::uint64_t slot_now = 0;    // of the state being explored
    bool by_reach_order = false;  // a highest step explored in the order of reach
    using Entry = std::pair<std::int64_t, std::int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> by_reach;
    // The state (s, k), reached within `reach`: found once, its reach
    // lowered whenever a cheaper way turns up.
    const auto reached = [&](std::int64_t s, std::uint32_t k, std::int64_t reach) -> std::int32_t {
        const bool this_step = k == step_now;
        Row& row = rows[this_step ? row_now : 1 - row_now];
        const std::uint64_t slot = slot_of(s);
        std::int32_t id = row.find(slot);
        if (!by_reach_order && this_step && (id >= 0 ? found[static_cast<std::size_t>(id)].explored
                                                      : descending ? slot > slot_now : slot < slot_now)) {
            throw std::logic_error("a move between the solver's states runs against their forward order");
        }
        if (id < 0) {
            if (static_cast<double>(found.size()) >= most_states) {
                throw StateSpaceTooLarge("these settings reach more than " + whole_text(most_states) +
                                             " states of balance and ladder step below one peak, over the limit"
                                             " of " + whole_text(most_states) +
                                             "; take a larger base unit or a smaller goal and loss limit",
                                         most_states + 1);
            }
            id = static_cast<std::int32_t>(found.size());
            found.push_back({{s, never_bets, 0, 0, -1, -1, k, false}, reach, false});
            row.insert(slot, id);
            if (by_reach_order) by_reach.push({reach, id});
        } else if (Found& known = found[static_cast<std::size_t>(id)]; !known.explored && reach < known.reach) {
            known.reach = reach;
            if (by_reach_order) by_reach.push({reach, id});
        }
        return id;
    };
    const double peak_money = dollars(peak);
    const double largest_bet = dollars(floor_distance) + 1;  // any larger is never placed
    bool fragile = false;
    std::size_t explored_count = 0, explored_in_lowest = 0;
    // The pass of a state whose reach is final.
    const auto explore_state = [&](std::int32_t id) {
        Found& f = found[static_cast<std::size_t>(id)];
        f.explored = true;
        const std::int64_t reach = f.reach;
        const std::int64_t s = f.state.shortfall;
        const std::uint32_t k = f.state.step;
        if (reach <= lowest_distance) {
            if (static_cast<double>(explored_in_lowest) >= most_in_lowest) throw LowestChainPassed{};
            ++explored_in_lowest;
        }
        if (++explored_count % 4096 == 0 && check_interrupt) check_interrupt();

        RunMoney<double> before{dollars(peak - s), peak_money, LadderWalk(rules.fib(), k)};
        const PassStake<double> stake = rules.stake_of_pass(before);
        if (!shape_detail::staked_step_is_translation_exact(rules.running_max(), rules.base_unit(), s, k, peak)) {
            fragile = true;
        }
        ShapeState state{s, never_bets, 0, stake.bet_amount, -1, -1, k, !rules.table_limit_ok(stake.per_dozen)};
        if (stake.bet_amount <= largest_bet) {
            state.threat = peak - cents_of(stake.after_stake);
            if (state.threat != s + cents_of(stake.bet_amount)) {
                throw std::logic_error("a bet left the solver's whole cents");
            }
        }
        const bool bets = !state.table_refused && state.threat <= floor_distance;
        if (bets) {
            const std::int64_t onward = std::max(reach, state.threat);
            DoubleRules::take_stake(before, stake);
            RunMoney<double> lost = before;
            rules.settle(lost, stake, false);
            const auto lost_step = static_cast<std::uint32_t>(std::min<std::size_t>(lost.walk.step(), top_step));
            state.loss_to = reached(state.threat, lost_step, onward);
            RunMoney<double> won = before;
            if (rules.settle(won, stake, true)) {
                state.rise = (cents_of(won.balance) - peak) / lattice;
            } else {
                state.win_to = reached(peak - cents_of(won.balance), static_cast<std::uint32_t>(won.walk.step()), onward);
            }
        }
        found[static_cast<std::size_t>(id)].state = state;
    };

    reached(0, 0, 0);
    for (step_now = 0; step_now <= top_step; ++step_now) {
        Row& row = rows[row_now];
        if (step_now < top_step || top_covers) {
            descending = step_now < top_step;
            row.start(descending);
            while (row.next(slot_now)) {
                const std::int32_t id = row.find(slot_now);
                order.push_back(static_cast<std::uint32_t>(id));
                explore_state(id);
            }
        } else {
            // Its states in forward order once all are explored: the top
            // first (when this is its step), then balances ascending.
            by_reach_order = true;
            row.start(true);
            const std::size_t step_first = order.size();
            for (std::uint64_t slot; row.next(slot);) {
                const std::int32_t id = row.find(slot);
                by_reach.push({found[static_cast<std::size_t>(id)].reach, id});
            }
            while (!by_reach.empty()) {
                const auto [reach, id] = by_reach.top();
                by_reach.pop();
                const Found& f = found[static_cast<std::size_t>(id)];
                if (f.explored || reach != f.reach) continue;
                order.push_back(static_cast<std::uint32_t>(id));
                explore_state(id);
            }
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(step_first), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          return a == 0 || (b != 0 && found[a].state.shortfall > found[b].state.shortfall);
                      });
        }
        row.reset();
        row_now = 1 - row_now;
    }
    const std::size_t n = found.size();
    if (order.size() != n) throw std::logic_error("a state the solver found was never explored");

    // Ranks by reach; among equal reaches, by forward position, so the order
    // is fixed: a counting sort by reach of the forward order when the
    // reaches span few slots for the states, else a sort.
    std::vector<std::int32_t> rank_of(n);
    if (slots <= 8 * static_cast<std::uint64_t>(n) + 1024) {
        std::vector<std::uint32_t> first_of(static_cast<std::size_t>(slots) + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++first_of[slot_of(found[i].reach) + 1];
        std::partial_sum(first_of.begin(), first_of.end(), first_of.begin());
        for (const std::uint32_t id : order) {
            rank_of[id] = static_cast<std::int32_t>(first_of[slot_of(found[id].reach)]++);
        }
    } else {
        std::vector<std::pair<std::int64_t, std::uint32_t>> keyed(n);
        for (std::size_t p = 0; p < n; ++p) keyed[p] = {found[order[p]].reach, static_cast<std::uint32_t>(p)};
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t r = 0; r < n; ++r) rank_of[order[keyed[r].second]] = static_cast<std::int32_t>(r);
    }

    ShortfallShape shape;
    shape.fragile_ = fragile;
    shape.forward_position_.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        order[p] = static_cast<std::uint32_t>(rank_of[order[p]]);
        shape.forward_position_[order[p]] = static_cast<std::uint32_t>(p);
    }
    shape.forward_order_ = std::move(order);
    // Each state to its rank, its moves by rank.
    {
        std::vector<std::uint32_t> by_rank(n);
        for (std::size_t i = 0; i < n; ++i) by_rank[static_cast<std::size_t>(rank_of[i])] = static_cast<std::uint32_t>(i);
        shape.states_.reserve(n);
        shape.reach_.reserve(n);
        for (const std::uint32_t id : by_rank) {
            ShapeState state = found[id].state;
            if (state.loss_to >= 0) state.loss_to = rank_of[static_cast<std::size_t>(state.loss_to)];
            if (state.win_to >= 0) state.win_to = rank_of[static_cast<std::size_t>(state.win_to)];
            shape.states_.push_back(state);
            shape.reach_.push_back(found[id].reach);
        }
    }
    shape.highest_first_ = static_cast<std::uint32_t>(n);
    for (std::size_t r = 0; r < n; ++r) {
        const ShapeState& state = shape.states_[r];
        if (r != 0 && state.step == top_step) {
            shape.highest_first_ = std::min(shape.highest_first_, shape.forward_position_[r]);
        }
        if (state.loss_to >= 0 && state.win_to < 0 && state.rise > 0) {
            shape.peak_exits_.push_back({std::max(shape.reach_[r], state.threat), state.rise});
            shape.widest_rise_ = std::max(shape.widest_rise_, state.rise);
        }
    }
    std::sort(shape.peak_exits_.begin(), shape.peak_exits_.end(), [](const PeakExit& a, const PeakExit& b) {
        return a.needs != b.needs ? a.needs < b.needs : a.rise < b.rise;
    });
    if (!top_covers) {
        // The highest step's states are the last in forward order.
        std::int64_t up = 0, down = 0;
        for (std::size_t r = 1; r < n; ++r) {
            if (shape.forward_position_[r] < shape.highest_first_) continue;
            shape.highest_reach_.push_back(shape.reach_[r]);
            for (const std::int32_t to : {shape.states_[r].loss_to, shape.states_[r].win_to}) {
                if (to <= 0) continue;
                const std::int64_t jump = static_cast<std::int64_t>(shape.forward_position_[static_cast<std::size_t>(to)]) -
                                          static_cast<std::int64_t>(shape.forward_position_[r]);
                up = std::max(up, jump);
                down = std::max(down, -jump);
            }
        }
        shape.highest_band_ = static_cast<double>(up + 1) * static_cast<double>(down + 1);
    }
    return shape;
}

}  // namespace tessaro::core
