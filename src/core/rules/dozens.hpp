// Dozens of the roulette wheel and the two ways of picking a pair of them from
// a window of recent results.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace tessaro::core {

// A winning number 0..36, -1 for a result that could not be read; other
// values can come from the host and belong to no dozen.
using Result = std::int64_t;
// 1 for 1..12, 2 for 13..24, 3 for 25..36, 0 for anything else.
using Dozen = int;
// Two dozens, the primary one first: two different ones once the pass has
// repaired it, though a static pair from the settings may name one twice.
using Pair = std::array<Dozen, 2>;

// One range test, no branch per dozen: the pickers classify every window
// entry on every pass, and results are unpredictable.
constexpr Dozen dozen_of(Result n) noexcept {
    return 1 <= n && n <= 36 ? 1 + (n >= 13) + (n >= 25) : 0;
}

// The three dozens by how often they hit in `window`, most often first; equal
// counts in dozen order.
inline std::array<Dozen, 3> ranked_dozens(std::span<const Result> window) noexcept {
    // The dozens are counted in four 16-bit fields of one word, one per dozen
    // number (0 included), with increments made from dozen_of (anything
    // outside 0..36 is in dozen 0), while the window is short enough for the
    // fields. They are ranked by keys that order them totally (more hits
    // first, equal counts by dozen) with comparisons and no branch: the
    // counts are as unpredictable as the results.
    static constexpr auto increments = [] {
        std::array<std::uint64_t, 37> table{};
        for (int n = 0; n < 37; ++n) table[static_cast<std::size_t>(n)] = std::uint64_t{1} << (16 * dozen_of(n));
        return table;
    }();
    std::array<std::int64_t, 4> hits{};
    if (window.size() < 0xffff) {
        std::uint64_t fields = 0;
        for (Result r : window) {
            const auto number = static_cast<std::uint64_t>(r);
            fields += number < increments.size() ? increments[number] : std::uint64_t{1};
        }
        for (std::size_t d = 0; d < hits.size(); ++d) hits[d] = static_cast<std::int64_t>((fields >> (16 * d)) & 0xffff);
    } else {
        for (Result r : window) ++hits[static_cast<std::size_t>(dozen_of(r))];
    }
    const std::int64_t k1 = hits[1] * 4 + 2, k2 = hits[2] * 4 + 1, k3 = hits[3] * 4;
    const int b12 = k1 > k2, b13 = k1 > k3, b23 = k2 > k3;
    const Dozen first = (b12 & b13) + 2 * (~b12 & b23 & 1) + 3 * (~b13 & ~b23 & 1);
    const Dozen last = (~b12 & ~b13 & 1) + 2 * (b12 & ~b23 & 1) + 3 * (b13 & b23);
    return {first, 6 - first - last, last};
}

// A bet on the two dozens of `pair` wins: the result lies in one of them
// (never the zero, nor an unreadable result).
inline bool pair_wins(Pair pair, Result r) noexcept {
    const Dozen dz = dozen_of(r);
    return dz == pair[0] || dz == pair[1];
}

// The two dozens that hit most often.
inline Pair pick_hot_pair(std::span<const Result> window) noexcept {
    const auto ranking = ranked_dozens(window);
    return {ranking[0], ranking[1]};
}

// The two dozens that hit most recently (`window` is oldest first). With only
// one dozen present, it is paired with the most frequent other one; with none,
// the hot pair of an empty window.
inline Pair pick_ftw_pair(std::span<const Result> window) noexcept {
    Pair seen{};
    int found = 0;
    for (auto it = window.rbegin(); it != window.rend() && found < 2; ++it) {
        const Dozen dz = dozen_of(*it);
        if (dz != 0 && (found == 0 || seen[0] != dz)) seen[found++] = dz;
    }
    if (found == 2) return seen;
    const auto ranking = ranked_dozens(window);
    if (found == 0) return {ranking[0], ranking[1]};
    const Dozen only = seen[0];
    return {only, ranking[0] != only ? ranking[0] : ranking[1]};
}

}  // namespace tessaro::core
