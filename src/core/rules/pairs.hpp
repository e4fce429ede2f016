// How the live run chooses its two dozens: the window of recent results, the
// first pair at start-up, the pair of each pass by mode, and the repair that
// keeps the two dozens different.
//
// Every rule that completes a short pair (the form's pair, the settings'
// static pair, the first static pair, the repair) is one call of
// complete_pair() with the candidates that rule offers.
#pragma once

#include "core/rules/dozens.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaro::core {

enum class Mode { hot, ftw, static_pair };

// The pair taken while nothing better is known: no history, a failed setting.
inline constexpr Pair default_pair{1, 3};
inline constexpr std::array<Dozen, 3> every_dozen{1, 2, 3};

// The settings that choose the pairs: the mode, hot mode's auto-switch flag
// and static mode's pair (which may name one dozen twice).
struct PairRules {
    Mode mode = Mode::hot;
    bool auto_switch = true;
    Pair static_pair = default_pair;
};

// The last results read from the table, oldest first, at most `size` of them.
class ResultWindow {
public:
    static constexpr std::size_t size = 13;

    void push(Result r) noexcept {
        if (count_ == size) {
            std::copy(results_.begin() + 1, results_.end(), results_.begin());
            --count_;
        }
        results_[count_++] = r;
    }
    // The start-up's last read: a result equal to the newest one is the same spin.
    void push_unless_newest(Result r) noexcept {
        if (count_ == 0 || results_[count_ - 1] != r) push(r);
    }

    bool empty() const noexcept { return count_ == 0; }
    std::span<const Result> results() const noexcept { return {results_.data(), count_}; }

private:
    std::array<Result, size> results_{};
    std::size_t count_ = 0;
};

// The values that are dozens, in order; repeats kept or dropped.
enum class Repeats { kept, dropped };
template <class Value>
std::vector<Dozen> dozens_among(std::span<const Value> values, Repeats repeats = Repeats::kept) {
    std::vector<Dozen> dozens;
    for (const Value v : values) {
        if (v < 1 || v > 3) continue;
        const auto d = static_cast<Dozen>(v);
        if (repeats == Repeats::dropped && std::find(dozens.begin(), dozens.end(), d) != dozens.end()) continue;
        dozens.push_back(d);
    }
    return dozens;
}

// The first two of `picked`, equal or not; when it holds fewer, completed with
// the first `fillers` it does not hold yet. Fillers that cannot complete it
// give the default pair (every caller offers at least two different dozens).
inline Pair complete_pair(std::span<const Dozen> picked, std::span<const Dozen> fillers) noexcept {
    Pair pair{};
    std::size_t count = 0;
    for (const Dozen d : picked) {
        if (count == pair.size()) return pair;
        pair[count++] = d;
    }
    for (const Dozen d : fillers) {
        if (count == pair.size()) break;
        if (count == 0 || pair[0] != d) pair[count++] = d;
    }
    return count == pair.size() ? pair : default_pair;
}

// The settings' static pair: the dozens among the values, repeats kept,
// completed from 1, 2, 3. A repeated dozen survives here; the repair of
// the first pass separates it.
template <class Value>
Pair static_pair_from(std::span<const Value> values) {
    return complete_pair(dozens_among(values), every_dozen);
}

// The form's static pair: the different dozens among the values, completed
// from 1, 2, 3.
template <class Value>
Pair form_pair_from(std::span<const Value> values) {
    return complete_pair(dozens_among(values, Repeats::dropped), every_dozen);
}

// The hot pair of the window, or the default pair while it is empty.
inline Pair hot_pair_or_default(const ResultWindow& window) noexcept {
    return window.empty() ? default_pair : pick_hot_pair(window.results());
}

// The pair chosen at start-up, once the history is read.
inline Pair first_pair(Mode mode, Pair static_pair, const ResultWindow& window) {
    switch (mode) {
        case Mode::hot:
            return hot_pair_or_default(window);
        case Mode::ftw:
            return window.empty() ? default_pair : pick_ftw_pair(window.results());
        case Mode::static_pair:
            break;
    }
    const std::vector<Dozen> named = dozens_among(std::span<const Dozen>(static_pair));
    return complete_pair(named, hot_pair_or_default(window));
}

// Two equal dozens keep the first and take the first dozen of the hot pair
// that differs from it.
inline Pair repaired(Pair pair, const ResultWindow& window) noexcept {
    if (pair[0] != pair[1]) return pair;
    return complete_pair(std::span<const Dozen>(pair).first(1), hot_pair_or_default(window));
}

// The pair of a pass: hot mode with auto-switch takes the hot pair again and
// ftw mode the most recent dozens, once there is a history; otherwise the pair
// stays. Always two different dozens.
inline Pair next_pair(Mode mode, bool auto_switch, const ResultWindow& window, Pair active) noexcept {
    if (!window.empty()) {
        if (mode == Mode::hot && auto_switch) {
            active = pick_hot_pair(window.results());
        } else if (mode == Mode::ftw) {
            active = pick_ftw_pair(window.results());
        }
    }
    return repaired(active, window);
}

}  // namespace tessaro::core
