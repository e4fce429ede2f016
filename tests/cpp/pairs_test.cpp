/*
 * Checks how recent table results become the two dozens to bet on. A window collects the results,
 * first_pair chooses a pair from it before play, and next_pair updates or repairs the active pair
 * for each pass; complete_pair and the two static pair readers turn partial or invalid input into
 * a full pair. Most tests run a table of cases, each with a window of its own, so no state passes
 * between them. The order within a pair counts in the comparisons.
 */
#include "core/rules/pairs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tessaro::core::Dozen;
using tessaro::core::Mode;
using tessaro::core::Pair;
using tessaro::core::Result;
using tessaro::core::ResultWindow;

// Takes the results oldest first. It uses push, not push_unless_newest, so repeats such as 14, 14
// stay as two results.
ResultWindow window_of(const std::vector<Result>& results) {
    ResultWindow window;
    for (Result r : results) window.push(r);
    return window;
}

std::vector<Result> contents(const ResultWindow& window) { return {window.results().begin(), window.results().end()}; }

// Fifteen pushes into thirteen places drop 1 and 2; the second 15 then drops 3, which leaves 4 in
// front.
TEST(ResultWindow, KeepsTheNewestThirteenOldestFirst) {
    ResultWindow window;
    for (Result r = 1; r <= 15; ++r) window.push(r);
    EXPECT_EQ(contents(window), (std::vector<Result>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    window.push(15);  // a cycle's read: equal results are two spins
    EXPECT_EQ(contents(window).back(), 15);
    EXPECT_EQ(contents(window).front(), 4);
}

// Only the newest result is compared: 5 is already in the window but is not the newest, so it is
// added. An empty window accepts 0, so a zero is not mistaken for having no result.
TEST(ResultWindow, StartUpSkipsAResultEqualToTheNewest) {
    ResultWindow window = window_of({5, 7});
    window.push_unless_newest(7);
    EXPECT_EQ(contents(window), (std::vector<Result>{5, 7}));
    window.push_unless_newest(5);
    EXPECT_EQ(contents(window), (std::vector<Result>{5, 7, 5}));
    ResultWindow empty;
    empty.push_unless_newest(0);
    EXPECT_EQ(contents(empty), (std::vector<Result>{0}));
}

TEST(CompletePair, TakesTheFirstTwoOrFillsWithNewDozens) {
    struct Case { std::vector<Dozen> picked, fillers; Pair expected; };
    // Fillers matter only when fewer than two dozens are picked, and one equal to the pick is
    // passed over: {2} with {1, 2, 3} gives {2, 1}. In the last row the pick itself is lost too,
    // since the whole default pair replaces it.
    const std::vector<Case> cases = {
        {{3, 2, 1}, {1, 2, 3}, {3, 2}},
        {{2, 2}, {1, 2, 3}, {2, 2}},  // two entries are kept even when equal
        {{2}, {1, 2, 3}, {2, 1}},
        {{1}, {1, 2, 3}, {1, 2}},
        {{}, {1, 2, 3}, {1, 2}},
        {{2}, {2, 3}, {2, 3}},
        {{}, {3, 1}, {3, 1}},
        {{2}, {2, 2}, {1, 3}},  // nothing completes it: the default pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::core::complete_pair(c.picked, c.fillers), c.expected)
            << ::testing::PrintToString(c.picked) << " + " << ::testing::PrintToString(c.fillers);
    }
}

TEST(StaticPairs, SettingsKeepRepeatsTheFormDropsThem) {
    struct Case { std::vector<std::int64_t> values; Pair settings, form; };
    // Values outside 1 to 3 are skipped, then 1, 2, 3 fill the gaps. For {2, 2, 5} the settings
    // keep {2, 2}, while the form drops the second 2 and the 5 and fills up with 1.
    const std::vector<Case> cases = {
        {{}, {1, 2}, {1, 2}},
        {{2}, {2, 1}, {2, 1}},
        {{3, 7, 1}, {3, 1}, {3, 1}},
        {{2, 2, 5}, {2, 2}, {2, 1}},
        {{3, 2, 1}, {3, 2}, {3, 2}},
        {{0, 3}, {3, 1}, {3, 1}},
        {{INT64_MIN, INT64_MAX, 2}, {2, 1}, {2, 1}},
    };
    for (const auto& c : cases) {
        const std::span<const std::int64_t> values(c.values);
        EXPECT_EQ(tessaro::core::static_pair_from(values), c.settings) << ::testing::PrintToString(c.values);
        EXPECT_EQ(tessaro::core::form_pair_from(values), c.form) << ::testing::PrintToString(c.values);
    }
}

TEST(FirstPair, ByModeWithTheDefaultWithoutHistory) {
    struct Case { Mode mode; Pair static_pair; std::vector<Result> window; Pair expected; };
    // 14 lies in dozen 2 and 30 in dozen 3. For {30, 30, 14} ftw puts dozen 2 first, though dozen
    // 3 came up more often. The static {2, 0} keeps its 2 and takes 3 from the window.
    const std::vector<Case> cases = {
        {Mode::hot, {1, 3}, {}, {1, 3}},
        {Mode::hot, {1, 3}, {14, 14, 30}, {2, 3}},
        {Mode::ftw, {1, 3}, {}, {1, 3}},
        {Mode::ftw, {1, 3}, {30, 30, 14}, {2, 3}},
        {Mode::static_pair, {3, 1}, {14, 14, 20}, {3, 1}},  // the history does not change it
        {Mode::static_pair, {2, 2}, {}, {2, 2}},            // repaired by the first pass, not here
        {Mode::static_pair, {2, 0}, {30}, {2, 3}},          // completed from the hot pair
        {Mode::static_pair, {0, 0}, {}, {1, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::core::first_pair(c.mode, c.static_pair, window_of(c.window)), c.expected)
            << static_cast<int>(c.mode) << " " << ::testing::PrintToString(c.window);
    }
}

TEST(NextPair, FollowsTheModeAndRepairsEqualDozens) {
    struct Case { Mode mode; bool auto_switch; std::vector<Result> window; Pair active, expected; };
    // A pair of equal dozens keeps its first and takes a different second: {2, 2} without history
    // passes over nothing in {1, 3} and becomes {2, 1}; with 14, 14, 30 it skips the 2 of {2, 3}
    // and takes 3. The last row shows the repair also happens in hot mode with auto-switch off.
    const std::vector<Case> cases = {
        {Mode::hot, true, {14, 14, 30}, {1, 3}, {2, 3}},
        {Mode::hot, false, {14, 14, 30}, {1, 3}, {1, 3}},   // auto-switch off keeps the first pair
        {Mode::hot, true, {}, {1, 2}, {1, 2}},              // no history: the pair stays
        {Mode::ftw, false, {30, 30, 14}, {1, 2}, {2, 3}},   // ftw follows whatever auto-switch says
        {Mode::ftw, true, {}, {1, 3}, {1, 3}},
        {Mode::static_pair, true, {14, 14}, {3, 1}, {3, 1}},
        {Mode::static_pair, false, {}, {2, 2}, {2, 1}},     // repaired from the default pair
        {Mode::static_pair, false, {14, 14, 30}, {2, 2}, {2, 3}},  // from the hot pair
        {Mode::hot, false, {30}, {3, 3}, {3, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaro::core::next_pair(c.mode, c.auto_switch, window_of(c.window), c.active), c.expected)
            << static_cast<int>(c.mode) << " " << c.auto_switch << " " << ::testing::PrintToString(c.window);
    }
}

}  // namespace
