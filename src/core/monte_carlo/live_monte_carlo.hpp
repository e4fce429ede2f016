// Monte Carlo of the live strategy itself on a fair wheel of either kind: each run reads a
// history of 13 results and one more as the start-up does, picks its first
// pair, then on every pass sizes the stake, makes the end checks, picks and
// repairs the pair of its mode, draws the spin and settles it, all with the
// rules the live run plays (core/rules/live_rules.hpp, core/rules/pairs.hpp).
//
// The folder builds up in this order:
//
//   live_monte_carlo.hpp  one run of the live strategy, and the tally of many
//   chunked_play.hpp      runs in chunks on every core, one answer for any number
//   proportion.hpp        the confidence interval of the goal rate
#pragma once

#include "core/compiler.hpp"
#include "core/exact/compensated_sum.hpp"
#include "core/rules/live_rules.hpp"
#include "core/rules/pairs.hpp"
#include "core/spins.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

namespace tessaro::core {

// A total of whole cents that no number of runs rounds or overflows: a signed
// 128-bit count in two words. Being exact, it gives the same total in any
// order of adding, so runs split among threads sum to one answer.
class CentsTotal {
public:
    void add(std::int64_t cents) noexcept { add_words(cents < 0 ? -1 : 0, static_cast<std::uint64_t>(cents)); }
    void add(const CentsTotal& other) noexcept { add_words(other.high_, other.low_); }

    double value() const noexcept {
        constexpr double word = 18446744073709551616.0;  // 2^64
        if (high_ >= 0) return static_cast<double>(high_) * word + static_cast<double>(low_);
        const std::uint64_t low = ~low_ + 1;  // the magnitude, so that no rounding cancels
        const std::int64_t high = ~high_ + (low == 0 ? 1 : 0);
        return -(static_cast<double>(high) * word + static_cast<double>(low));
    }

private:
    void add_words(std::int64_t high, std::uint64_t low) noexcept {
        const std::uint64_t before = low_;
        low_ += low;
        high_ += high + (low_ < before ? 1 : 0);
    }

    std::int64_t high_ = 0;
    std::uint64_t low_ = 0;
};

// Runs counted by a small whole number (an offset from the key's origin) in a
// flat array that grows to what is seen, up to a bound; a number past the
// bound goes to the map it is folded into. Counting a run is then an
// increment, not a tree insert: the map is touched once per key and chunk.
class RunCounts {
public:
    static constexpr std::uint64_t dense_bound = 1 << 16;

    template <class Key>
    void add(std::uint64_t offset, std::type_identity_t<Key> key, std::map<Key, std::uint64_t>& overflow) {
        if (offset < counts_.size()) [[likely]] {
            ++counts_[offset];
            used_ = std::max(used_, offset + 1);
        } else if (offset < dense_bound) {
            counts_.resize(std::min<std::uint64_t>(dense_bound, std::max<std::uint64_t>(2 * counts_.size(), offset + 1)));
            add(offset, key, overflow);
        } else {
            ++overflow[key];
        }
    }

    // Adds the counts to `into` (offset i is key_of(i)) and starts again from zero.
    template <class Key, class KeyOf>
    void fold_into(std::map<Key, std::uint64_t>& into, KeyOf&& key_of) {
        for (std::uint64_t i = 0; i < used_; ++i) {
            if (counts_[i] == 0) continue;
            into[key_of(i)] += counts_[i];
            counts_[i] = 0;
        }
        used_ = 0;
    }

private:
    std::vector<std::uint64_t> counts_;
    std::uint64_t used_ = 0;  // one past the highest offset counted since the last fold
};

// Counts of played runs. The histograms are sparse: a key per value seen, so
// one very long run costs one entry, not memory in proportion to its length.
// Every figure is made from exact counts and sums of cents, so runs split
// among threads in any way give the same figures.
struct LiveMonteCarloTally {
    std::uint64_t runs = 0;
    std::array<std::uint64_t, stop_reason_count> by_reason{};
    std::array<std::uint64_t, outcome_count> by_outcome{};
    // [way of stopping][label the host records]: runs
    std::array<std::array<std::uint64_t, outcome_count>, stop_reason_count> recorded_as{};
    CentsTotal final_balance_cents;
    CentsTotal staked_cents;  // every bet of every run
    std::uint64_t spins_sum = 0;
    std::map<std::int64_t, std::uint64_t> final_cents;     // final balance in cents -> runs
    std::map<std::int64_t, std::uint64_t> drawdown_cents;  // worst drawdown in cents -> runs
    std::map<std::int64_t, std::uint64_t> lowest_cents;    // lowest settled balance in cents -> runs
    std::map<std::uint64_t, std::uint64_t> spins;          // spins of a run -> runs

    double mean_final_balance() const noexcept { return per_run(final_balance_cents) / 100.0; }
    double mean_staked() const noexcept { return per_run(staked_cents) / 100.0; }

    // The spread of the final balances about their mean, over the runs
    // (not the runs less one): the exact odds' final_balance_sd of a sample.
    double final_balance_sd() const noexcept {
        if (runs == 0) return 0.0;
        const double mean = per_run(final_balance_cents);
        CompensatedSum squares;
        for (const auto& [c, n] : final_cents) {
            const double off = static_cast<double>(c) - mean;
            squares.add(static_cast<double>(n) * off * off);
        }
        return std::sqrt(std::max(squares.value(), 0.0) / static_cast<double>(runs)) / 100.0;
    }

    void add(const LiveMonteCarloTally& other) {
        runs += other.runs;
        for (std::size_t i = 0; i < stop_reason_count; ++i) by_reason[i] += other.by_reason[i];
        for (std::size_t i = 0; i < outcome_count; ++i) by_outcome[i] += other.by_outcome[i];
        for (std::size_t i = 0; i < stop_reason_count; ++i) {
            for (std::size_t j = 0; j < outcome_count; ++j) recorded_as[i][j] += other.recorded_as[i][j];
        }
        final_balance_cents.add(other.final_balance_cents);
        staked_cents.add(other.staked_cents);
        spins_sum += other.spins_sum;
        for (const auto& [k, n] : other.final_cents) final_cents[k] += n;
        for (const auto& [k, n] : other.drawdown_cents) drawdown_cents[k] += n;
        for (const auto& [k, n] : other.lowest_cents) lowest_cents[k] += n;
        for (const auto& [k, n] : other.spins) spins[k] += n;
    }

private:
    double per_run(const CentsTotal& total) const noexcept {
        return runs == 0 ? 0.0 : total.value() / static_cast<double>(runs);
    }
};

// Asked now and then during a long play; a true answer ends it with
// PlayInterrupted.
struct NeverInterrupted {
    bool operator()() const noexcept { return false; }
};
struct PlayInterrupted {};

class LiveMonteCarlo {
public:
    // Spins between two questions to `interrupted`: few enough that a ladder
    // whose passes are slow still stops soon after it is asked to.
    static constexpr std::uint64_t spins_between_checks = 1 << 8;

    // `settings` must be valid (settings_problem gives nothing).
    LiveMonteCarlo(const RunSettings& settings, const PairRules& pairs) : rules_(settings), pairs_(pairs) {}

    // Plays `runs` runs on spins drawn from `generator` and adds them to
    // `tally`; `interrupted()` should be cheap (a flag), it is asked often.
    template <class Generator, class Interrupted = NeverInterrupted>
    void play(std::uint64_t runs, Generator& generator, LiveMonteCarloTally& tally, Interrupted&& interrupted = {}) const {
        std::uint64_t spins_to_check = spins_between_checks;
        const auto check = [&] {
            if (--spins_to_check != 0) return;
            spins_to_check = spins_between_checks;
            if (interrupted()) throw PlayInterrupted{};
        };
        // The lowest balance is counted by how far below the start it is,
        // which it never rises above, the final balance by how far above the
        // loss floor (one below it wraps past the flat counts to the map).
        const auto start_cents = static_cast<std::int64_t>(cents_in_range(rules_.start()));
        const auto floor_cents = static_cast<std::int64_t>(cents_in_range(rules_.loss_floor()));
        RunCounts spins, drawdown, below_start, above_floor;
        const auto fold = [&] {
            spins.fold_into(tally.spins, [](std::uint64_t i) { return i; });
            drawdown.fold_into(tally.drawdown_cents, [](std::uint64_t i) { return static_cast<std::int64_t>(i); });
            below_start.fold_into(tally.lowest_cents,
                                  [&](std::uint64_t i) { return start_cents - static_cast<std::int64_t>(i); });
            above_floor.fold_into(tally.final_cents,
                                  [&](std::uint64_t i) { return floor_cents + static_cast<std::int64_t>(i); });
        };
        try {
            for (std::uint64_t run = 0; run < runs; ++run) {
                const Played p = play_one(generator, check);
                ++tally.runs;
                const auto reason = static_cast<std::size_t>(p.reason);
                const auto label = static_cast<std::size_t>(rules_.outcome(p.final_balance));
                ++tally.by_reason[reason];
                ++tally.by_outcome[label];
                ++tally.recorded_as[reason][label];
                const auto final_cents = static_cast<std::int64_t>(cents_in_range(p.final_balance));
                tally.final_balance_cents.add(final_cents);
                tally.staked_cents.add(p.staked_cents);
                tally.spins_sum += p.spins;
                above_floor.add(static_cast<std::uint64_t>(final_cents - floor_cents), final_cents, tally.final_cents);
                spins.add(p.spins, p.spins, tally.spins);
                drawdown.add(static_cast<std::uint64_t>(p.worst_drawdown_cents), p.worst_drawdown_cents,
                             tally.drawdown_cents);
                below_start.add(static_cast<std::uint64_t>(start_cents - p.lowest_cents), p.lowest_cents,
                                tally.lowest_cents);
            }
        } catch (...) {
            fold();  // the runs already counted stay whole in the tally
            throw;
        }
        fold();
    }

    struct Played {
        StopReason reason = StopReason::goal;
        double final_balance = 0;
        std::uint64_t spins = 0;
        // Up to 2^63 cents: some 10^7 spins of the largest stake a run can
        // place, which ends such a run within a few spins.
        std::int64_t staked_cents = 0;
        std::int64_t worst_drawdown_cents = 0;
        std::int64_t lowest_cents = 0;  // the start or a balance after a result, whichever is lowest
    };

    // One pass that bet, as the host would see it.
    struct Pass {
        double balance = 0;    // before the stake
        PassStake<double> stake;
        Pair pair{};
        int result = 0;
    };

    // `each_spin()` is called after every spin. On the double-zero wheel 37
    // stands for 00.
    template <class Generator, class EachSpin = void (*)()>
    Played play_one(Generator& generator, EachSpin&& each_spin = [] {}) const {
        if (rules_.wheel() == Wheel::double_zero) {
            return play_spins([&generator]() noexcept { return draw_number<pockets_of(Wheel::double_zero)>(generator); },
                              each_spin, [](const Pass&) noexcept {});
        }
        return play_spins([&generator]() noexcept { return draw_number(generator); }, each_spin,
                          [](const Pass&) noexcept {});
    }

    // One run on the numbers `next_number()` gives (13 for the board, one
    // more read at start-up, then one per pass); `each_spin()` after every
    // spin and `each_pass(pass)` after every pass that bet. The pass's rules,
    // each small, are inlined into it whatever the size of the function that
    // plays the runs around it.
    template <class NextNumber, class EachSpin, class EachPass>
    TESSARO_FLATTEN Played play_spins(NextNumber&& next_number, EachSpin&& each_spin, EachPass&& each_pass) const {
        // Start-up: the 13 results on the board, then the one read last, which
        // is kept unless it equals the newest.
        ResultWindow window;
        for (std::size_t i = 0; i < ResultWindow::size; ++i) window.push(next_number());
        window.push_unless_newest(next_number());
        Pair active = first_pair(pairs_.mode, pairs_.static_pair, window);

        RunMoney<double> money = rules_.start_money();
        Played p;
        std::int64_t high = static_cast<std::int64_t>(cents_in_range(money.balance));
        p.lowest_cents = high;
        for (;;) {
            const PassStake<double> pass = rules_.stake_of_pass(money);
            if (const auto reason = rules_.before_bet(money.balance, pass)) {
                p.reason = *reason;
                break;
            }
            active = next_pair(pairs_.mode, pairs_.auto_switch, window, active);
            const double balance_before = money.balance;
            DoubleRules::take_stake(money, pass);
            p.staked_cents += static_cast<std::int64_t>(cents_in_range(pass.bet_amount));
            const int result = next_number();
            window.push(result);
            ++p.spins;
            each_spin();
            rules_.settle(money, pass, pair_wins(active, result));
            each_pass(Pass{balance_before, pass, active, result});
            const auto now = static_cast<std::int64_t>(cents_in_range(money.balance));
            if (now > high) high = now;
            if (high - now > p.worst_drawdown_cents) p.worst_drawdown_cents = high - now;
            if (now < p.lowest_cents) p.lowest_cents = now;
            if (const auto reason = rules_.after_result(money.balance)) {
                p.reason = *reason;
                break;
            }
        }
        p.final_balance = money.balance;
        return p;
    }

    const DoubleRules& rules() const noexcept { return rules_; }

private:
    DoubleRules rules_;
    PairRules pairs_;
};

}  // namespace tessaro::core
