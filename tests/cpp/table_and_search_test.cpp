/*
 * Checks the rules that decide whether a table takes a stake, whether a base unit may be tried and
 * which score wins. The rules take a money policy, so the same code runs on plain doubles and on
 * RecordingMoney, whose log shows which operations ran and in what order. The order of the bet
 * kinds is checked as well, because limits are looked up by position.
 */
#include "core/best_play/solver.hpp"
#include "core/rules/base_unit_search.hpp"
#include "core/rules/money.hpp"
#include "core/rules/table_limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tessaro::core;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Doubles, with each operation the rules make written down in order: the
// runtime's policies apply them to the host's own objects in that order.
struct RecordingMoney {
    using Money = double;
    // Not owned, so the vector must outlive the policy. Through the pointer the const methods can
    // still add to the caller's log.
    std::vector<std::string>* seen;
    double to_double(double x) const { return note("float", x); }
    double number(double x) const { return note("number", x); }
    bool at_most(double a, double b) const {
        seen->push_back("<=");
        return a <= b;
    }
    bool greater(double a, double b) const {
        seen->push_back(">");
        return a > b;
    }
    double note(const char* what, double x) const {
        seen->push_back(what);
        return x;
    }
};

TEST(TableLimit, TakesAStakeRoundedToCentsUpToTheMaximumOfItsKind) {
    // Rounding decides the rows near a maximum: 0.994 becomes 0.99 and passes a maximum of 0.99,
    // while 0.996 becomes 1.00 and does not.
    const struct {
        double stake, maximum;
        bool taken;
    } rows[] = {
        {50.004, 50, true}, {50.004, 49.99, false}, {1, 1, true},   // exactly at the maximum
        {0.994, 0.99, true}, {0.996, 0.99, false},  {nan, 500, false},  // NaN is above nothing, nor below
        {1e300, inf, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(table_limit_ok(DoubleMoney{}, r.stake, [&] { return r.maximum; }), r.taken)
            << r.stake << " against " << r.maximum;
    }
}

TEST(TableLimit, ConvertsAndRoundsTheStakeBeforeItAsksForTheMaximum) {
    std::vector<std::string> seen;
    const RecordingMoney a{&seen};
    // The maximum logs its own call, so its place in the log shows when it is read. The stake of
    // 2.004 rounds to 2.00 and just meets it.
    EXPECT_TRUE(table_limit_ok(a, 2.004, [&] { return a.note("maximum", 2.0); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"float", "number", "maximum", "<="}));
}

TEST(TableLimit, TheRecordHoldsTheSevenKindsInTheHostsOrder) {
    const char* const host_order[] = {"straight_up", "split",           "street",     "corner",
                                      "double_street", "dozen_or_column", "even_chance"};
    // Fatal on a mismatch, since the loop indexes host_order by the other array's size and could
    // read past its end.
    ASSERT_EQ(table_limit_names.size(), std::size(host_order));
    for (std::size_t position = 0; position < table_limit_names.size(); ++position) {
        EXPECT_EQ(table_limit_names[position], host_order[position]);
        // Best play's bet of each kind is limited by that kind's entry.
        EXPECT_EQ(bet_shapes[position].name, host_order[position]);
        EXPECT_EQ(bet_shapes[position].limit_position, position);
    }
    // two_dozens has no entry of its own and shares the sixth one, position 5 counted from 0.
    EXPECT_EQ(shape_of(BetKind::two_dozens).limit_position, record_position(TableLimitKind::dozen_or_column));
    EXPECT_EQ(record_position(TableLimitKind::dozen_or_column), 5u);
}

TEST(BaseUnitSearch, PlaysACandidateAtMostTheGoalTheBalanceAndTheLossLimitTestedInThatOrder) {
    const struct {
        double unit, goal, balance, loss_limit;
        bool played;
        std::size_t comparisons;  // the first that fails ends the test
    } rows[] = {
        {1, 20, 100, 100, true, 3},     {5, 5, 5, 5, true, 3},          // equal to every limit
        {30, 20, 100, 100, false, 1},   {1, 20, 0.5, 100, false, 2},    {0.5, 20, 100, 0.3, false, 3},
        {nan, 20, 100, 100, false, 1},  {1, nan, 100, 100, false, 1},
    };
    for (const auto& r : rows) {
        std::vector<std::string> seen;
        EXPECT_EQ(admitted(RecordingMoney{&seen}, r.unit, r.goal, r.balance, r.loss_limit), r.played) << r.unit;
        // The whole log is counted, so a conversion added to the rule would fail here too.
        EXPECT_EQ(seen.size(), r.comparisons) << r.unit;
    }
}

TEST(BaseUnitSearch, TheFirstOfTheHighestScoresWins) {
    const struct {
        std::vector<double> scores;
        std::size_t position;
    } rows[] = {
        {{10, 60, 60, 5}, 1}, {{0, 0, 0}, 0}, {{5}, 0}, {{1, 2, 3}, 2},
        {{nan, 1}, 0},  // as max(): nothing is greater than a NaN met first
        {{1, nan, 2}, 2},
    };
    for (const auto& r : rows) {
        FirstHighest<DoubleMoney> best;
        EXPECT_TRUE(best.empty());
        // A later score must be strictly greater to take over: of 10, 60, 60, 5 the 60 at position
        // 1 stays. In 1, NaN, 2 the NaN is not greater than 1, but 2 is.
        for (std::size_t i = 0; i < r.scores.size(); ++i) best.offer(r.scores[i], i);
        EXPECT_FALSE(best.empty());
        EXPECT_EQ(best.position(), r.position) << r.scores.size();
    }
}

}  // namespace
