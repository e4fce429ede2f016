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
// Two different dozens, the primary one first.
using Pair = std::array<Dozen, 2>;

// One range test and no branch per dozen: the pickers classify every window
// entry on every pass, and results are unpredictable.
constexpr Dozen dozen_of(Result n) noexcept {
    return 1 <= n && n <= 36 ? static_cast<Dozen>((n + 11) / 12) : 0;
}

// The three dozens by how often they hit in `window`, most often first; equal
// counts in dozen order.
inline std::array<Dozen, 3> ranked_dozens(std::span<const Result> window) noexcept {
    std::array<int, 4> hits{};
    for (Result r : window) ++hits[dozen_of(r)];
    std::array<Dozen, 3> ranking{1, 2, 3};
    // A total order (ties by dozen), so a plain sort of three needs no buffer.
    std::sort(ranking.begin(), ranking.end(),
              [&](Dozen a, Dozen b) { return hits[a] != hits[b] ? hits[a] > hits[b] : a < b; });
    return ranking;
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
