/*
 * Tests how results are sorted into dozens and how the two pair pickers choose from a window of
 * past results. One ranks dozens by frequency, the other walks back from the newest result; both
 * return an ordered pair, so {3, 1} and {1, 3} are different answers.
 */
#include "core/rules/dozens.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessaro::core::Dozen;
using tessaro::core::Pair;
using tessaro::core::Result;

TEST(DozenOf, ClassifiesEveryBoundary) {
    const std::vector<std::pair<Result, Dozen>> cases = {
        {0, 0}, {1, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 3}, {36, 3}, {37, 0}, {-1, 0},
        {INT64_MIN, 0}, {INT64_MAX, 0},
    };
    for (auto [n, dozen] : cases) EXPECT_EQ(tessaro::core::dozen_of(n), dozen) << n;
}

// A window whose counts per dozen are (c1, c2, c3), dozens interleaved.
std::vector<Result> window_with_counts(int c1, int c2, int c3) {
    std::vector<Result> window;
    for (int i = 0; i < std::max({c1, c2, c3}); ++i) {
        // Dozen 3 comes first in each round, so a tie settled by first appearance would not give
        // the expected {1, 2}.
        if (i < c3) window.push_back(30);
        if (i < c1) window.push_back(5);
        if (i < c2) window.push_back(17);
    }
    return window;
}

TEST(PickHotPair, MostFrequentFirstTiesByDozenNumber) {
    struct Case { int c1, c2, c3; Pair expected; };
    // In 16 bits 65536 would wrap to 0, putting dozen 3 last and giving {1, 2}.
    const std::vector<Case> cases = {
        {4, 4, 2, {1, 2}}, {2, 4, 4, {2, 3}}, {4, 2, 4, {1, 3}}, {1, 5, 3, {2, 3}},
        {0, 0, 6, {3, 1}}, {0, 0, 0, {1, 2}}, {3, 3, 3, {1, 2}},
        {70000, 70001, 3, {2, 1}}, {65535, 1, 65536, {3, 1}},  // windows beyond 16-bit counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::core::pick_hot_pair(window_with_counts(c.c1, c.c2, c.c3)), c.expected)
            << c.c1 << "," << c.c2 << "," << c.c3;
    }
}

TEST(PickHotPair, ZerosAndUnreadableResultsCountForNoDozen) {
    const std::vector<Result> window = {0, -1, 0, 40, -1, 0, 30};
    EXPECT_EQ(tessaro::core::pick_hot_pair(window), (Pair{3, 1}));
    std::vector<Result> mostly_zeros(70000, 0);
    mostly_zeros.push_back(30);
    EXPECT_EQ(tessaro::core::pick_hot_pair(mostly_zeros), (Pair{3, 1}));
}

TEST(PickFtwPair, FollowsTheMostRecentDozens) {
    struct Case { std::vector<Result> window; Pair expected; };
    // The newest result is last and its dozen leads the pair: {20, 20, 30, 30, 30} meets dozen 3,
    // then dozen 2, hence {3, 2}.
    const std::vector<Case> cases = {
        {{5, 30, 14, 0}, {2, 3}},   // the walk skips the newest zero
        {{30, 30, 14}, {2, 3}},     // recency beats frequency
        {{7, 0, 8, 11}, {1, 2}},    // one dozen only: paired with the best ranked other
        {{26, 3, 3, 0}, {1, 3}},
        {{33, 34, 35}, {3, 1}},
        {{20, 20, 20, 30, 30, 14}, {2, 3}},
        {{20, 20, 30, 30, 30}, {3, 2}},
        {{}, {1, 2}},
        {{0, -1, 0}, {1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::core::pick_ftw_pair(c.window), c.expected) << ::testing::PrintToString(c.window);
    }
}

}  // namespace
