/*
 * Pins, byte for byte, how a block of text is inserted after an anchor line and how marked blocks
 * are taken out again, along with the line splitting, line-end conversion and token counting
 * around these edits. Both edits work on lines rather than on a whole text, so the two helpers
 * first split their input and then pass the pieces on. The two table-driven suites go through
 * these helpers, while the tests of refused insertions call the insertion directly to read its
 * outcome. No state is shared between tests, so they can run in any order.
 */
#include "installer/line_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using tessaro::core::BlockTokens;
using tessaro::core::html_div_tokens;
using tessaro::core::Insertion;
using tessaro::core::js_brace_tokens;
using tessaro::core::Placement;

std::string insert(std::string_view text, std::string_view block, std::string_view anchor, Placement placement) {
    const auto lines = tessaro::core::split_lines(text);
    const Insertion result = tessaro::core::insert_after_anchor(lines, block, anchor, placement);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a string.
    EXPECT_EQ(result.outcome, Insertion::Outcome::inserted);
    return result.text;
}

std::string remove(std::string_view text, std::vector<std::string_view> markers, BlockTokens tokens) {
    const auto lines = tessaro::core::split_lines(text);
    return tessaro::core::remove_blocks(lines, markers, tokens);
}

TEST(SplitLines, KeepsLineEndsAndAnUnendedLastLine) {
    using V = std::vector<std::string_view>;
    // An empty text has no lines at all, not one empty line.
    EXPECT_EQ(tessaro::core::split_lines(""), V{});
    // Each piece keeps its own line end, so joining the pieces gives the text back unchanged.
    EXPECT_EQ(tessaro::core::split_lines("a\n\nb"), (V{"a\n", "\n", "b"}));
    EXPECT_EQ(tessaro::core::split_lines("a\n"), V{"a\n"});
}

TEST(LineEnds, ReadUniversallyAndWrittenWithTheSeparator) {
    using tessaro::core::with_line_separator;
    using tessaro::core::with_universal_line_ends;
    // A carriage return directly followed by a line feed is one line end, but a line feed followed
    // by a carriage return is two. After c come \n, \r and \r\n: three ends, hence three line
    // feeds before d.
    EXPECT_EQ(with_universal_line_ends("a\r\nb\rc\n\r\r\nd\r"), "a\nb\nc\n\n\nd\n");
    EXPECT_EQ(with_universal_line_ends(""), "");
    EXPECT_EQ(with_line_separator("a\nb\n\nc", "\r\n"), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(with_line_separator("a\nb", "\n"), "a\nb");
}

TEST(AnchorLine, AloneWithOnlyBlanksAroundItSharedWithAnythingElse) {
    using tessaro::core::anchor_line;
    using tessaro::core::AnchorLine;
    // The blank after the tag belongs to the anchor here; the four before it are the surroundings
    // that may only be blank.
    EXPECT_EQ(anchor_line("a\n    <x> \nb", "<x> "), AnchorLine::alone);
    EXPECT_EQ(anchor_line("\t<x>\t ", "<x>"), AnchorLine::alone);  // the last line, no line end
    EXPECT_EQ(anchor_line("<x>\n", "<x>"), AnchorLine::alone);
    EXPECT_EQ(anchor_line("<p><x>\n", "<x>"), AnchorLine::shared);
    EXPECT_EQ(anchor_line("a\n<x></p>\nb", "<x>"), AnchorLine::shared);
    EXPECT_EQ(anchor_line("<html><x></html>", "<x>"), AnchorLine::shared);  // a one-line page
    // Only the first line holding it counts, as for the insertion.
    EXPECT_EQ(anchor_line("<p><x>\n<x>\n", "<x>"), AnchorLine::shared);
    EXPECT_EQ(anchor_line("a\nb", "<x>"), AnchorLine::missing);
}

struct InsertCase {
    // Becomes the end of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    Placement placement;
    std::string_view text;
    std::string_view anchor;
    std::string_view expected;  // block "X\n"
};

// These run as Variants/Insert; the plain tests named Insert further down form a separate suite
// without parameters.
class Insert : public testing::TestWithParam<InsertCase> {};

TEST_P(Insert, PlacesTheBlockAsTheVariantSays) {
    const InsertCase& c = GetParam();
    EXPECT_EQ(insert(c.text, "X\n", c.anchor, c.placement), c.expected);
}

// The variants differ in how many lines they copy ahead of the block. In two_lines, b is the
// anchor: c is written, then X, and the text resumes right after b, so c appears again. The
// two-line variant accepts an anchor with nothing after it and then keeps the anchor's line end,
// whereas the one-line variant glues the block to the anchor. When the last line copied has no end
// of its own, the block is glued to that one, as in cX.
INSTANTIATE_TEST_SUITE_P(
    Variants, Insert,
    testing::Values(
        // One line: the anchor line's end is dropped, the block follows.
        InsertCase{"one_line", Placement::after_line, "a\nb\nc\n", "b", "a\nbX\nc\n"},
        InsertCase{"one_line_last_unended", Placement::after_line, "a\nb", "b", "a\nbX\n"},
        InsertCase{"one_line_last_ended", Placement::after_line, "a\nb\n", "b", "a\nbX\n"},
        // Lines placed before the block are repeated after it, not moved.
        InsertCase{"two_lines", Placement::after_two_lines, "a\nb\nc\nd\n", "b", "a\nb\nc\nX\nc\nd\n"},
        InsertCase{"two_lines_anchor_last", Placement::after_two_lines, "a\nb\n", "b", "a\nb\nX\n"},
        InsertCase{"two_lines_next_is_last", Placement::after_two_lines, "a\nb\nc", "b", "a\nb\ncX\nc"},
        InsertCase{"three_lines", Placement::after_three_lines, "a\nb\nc\nd\ne\n", "a",
                   "a\nb\nc\nd\nX\nb\nc\nd\ne\n"},
        InsertCase{"three_lines_exactly_three_follow", Placement::after_three_lines, "a\nb\nc\nd", "a",
                   "a\nb\nc\ndX\nb\nc\nd"},
        InsertCase{"three_lines_anchor_last", Placement::after_three_lines, "a\nb", "b", "a\nbX\n"},
        // Only the first matching line counts; the anchor may stand inside a line.
        InsertCase{"first_match_only", Placement::after_line, "xay\na\n", "a", "xayX\na\n"},
        InsertCase{"leading_blanks_are_part_of_the_anchor", Placement::after_line, "b\n  b\n", "  b",
                   "b\n  bX\n"},
        // The line end belongs to the line the anchor is looked for in.
        InsertCase{"anchor_with_line_end", Placement::after_line, "ab\nb\n", "b\n", "abX\nb\n"},
        InsertCase{"empty_anchor_is_in_the_first_line", Placement::after_two_lines, "a\nb\n", "",
                   "a\nb\nX\nb\n"}),
    [](const testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

// Callers must look at the outcome before using the text: an empty result here means a refusal,
// not an edited text that came out empty.
TEST(Insert, ReportsAMissingAnchorWithoutText) {
    for (std::string_view text : {"", "a\nb\n"}) {
        const auto lines = tessaro::core::split_lines(text);
        const Insertion result = tessaro::core::insert_after_anchor(lines, "X", "z", Placement::after_line);
        EXPECT_EQ(result.outcome, Insertion::Outcome::anchor_not_found);
        EXPECT_EQ(result.text, "");
    }
}

TEST(Insert, ThreeLineVariantRefusesOneOrTwoFollowingLines) {
    // No following line at all is accepted, as three_lines_anchor_last shows; only one or two are
    // refused, and the result tells how many there were.
    for (auto [text, following] : {std::pair{"a\nb\n", 1u}, std::pair{"a\nb\nc", 2u}}) {
        const auto lines = tessaro::core::split_lines(text);
        const Insertion result =
            tessaro::core::insert_after_anchor(lines, "X", "a", Placement::after_three_lines);
        EXPECT_EQ(result.outcome, Insertion::Outcome::too_few_following_lines);
        EXPECT_EQ(result.following_lines, following);
    }
}

TEST(CountOccurrences, CountsNonOverlappingCaseSensitive) {
    // The token has no closing bracket, so it also matches the start of the divider tag: two
    // matches, with the capitals left out.
    EXPECT_EQ(tessaro::core::count_occurrences("<div><divider><DIV>", "<div"), 2);
    // The search resumes after the two braces already matched, where a single one remains.
    EXPECT_EQ(tessaro::core::count_occurrences("}}}", "}}"), 1);
    EXPECT_EQ(tessaro::core::count_occurrences("abc", ""), 0);
}

struct RemoveCase {
    const char* name;
    BlockTokens tokens;
    std::string_view text;
    std::vector<std::string_view> markers;
    std::string_view expected;
};

class Remove : public testing::TestWithParam<RemoveCase> {};

TEST_P(Remove, DropsEachBlockFromMarkerToClosing) {
    const RemoveCase& c = GetParam();
    EXPECT_EQ(remove(c.text, c.markers, c.tokens), c.expected);
}

// A line holding a marker opens a block with a count of its openings minus its closings; later
// lines add theirs, and the block ends with the line that brings the count to zero or below. In
// tokens_counted_anywhere the first line counts 2, comment included, and the two quoted braces
// bring it to 0, so the function's real closing brace stays in the text. In second_marker_resets
// the count stands at 2 before m2; without the restart it would only fall to 1 and the kept line
// would go too. A block that never closes takes everything to the end.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Remove,
    testing::Values(
        RemoveCase{"marker_line_without_tokens", html_div_tokens,
                   "<select>\n<option value=\"m\">m</option>\n</select>\n", {"value=\"m\""},
                   "<select>\n</select>\n"},
        RemoveCase{"nested_divs", html_div_tokens,
                   "a\n<div id=\"m\">\n  <div>x</div>\n  <div>\n  </div>\n</div>\nb\n", {"id=\"m\""}, "a\nb\n"},
        RemoveCase{"closings_outnumber_openings", html_div_tokens, "<div>\n</div></div> m\nb\n", {"m"},
                   "<div>\nb\n"},
        RemoveCase{"tokens_counted_anywhere", js_brace_tokens,
                   "function m() { // {\n  s = '}';\n  t = \"}\";\n}\nafter\n", {"function m"}, "}\nafter\n"},
        RemoveCase{"capitals_not_counted_longer_tag_counted", html_div_tokens,
                   "<DIV m>\n<divider>\nx\n</div>\ny\n", {"m"}, "<divider>\nx\n</div>\ny\n"},
        RemoveCase{"longer_tag_name_counts_as_opening", html_div_tokens, "<divider m>\nx\n</div>\ny\n", {"m"},
                   "y\n"},
        // The second marker restarts the count: its line closes the block.
        RemoveCase{"second_marker_resets", js_brace_tokens, "m1 {\n{\nm2 }\nkept\n", {"m1", "m2"}, "kept\n"},
        RemoveCase{"never_closes", js_brace_tokens, "a\nm {\nb\nc", {"m"}, "a\n"},
        RemoveCase{"several_blocks", js_brace_tokens, "m {\n}\nk\nm {\n}\n", {"m"}, "k\n"},
        RemoveCase{"no_markers", html_div_tokens, "a\n<div>\n", {}, "a\n<div>\n"},
        RemoveCase{"empty_marker", html_div_tokens, "a\nb", {""}, ""}),
    [](const testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

}  // namespace
