// Line-level editing of text files: inserting a block after an anchor line
// and removing marked blocks of nested elements or braces.
//
// Text is UTF-8 (lone surrogates encoded as three-byte sequences are fine),
// already read with universal line ends, so '\n' is the only line end. A line
// keeps its '\n'; the last line lacks one when the text does not end with a
// line end. Because UTF-8 never lets one character's encoding start inside
// another's, a byte substring search finds exactly the code-point substrings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::core {

// `text` with universal line ends, as a text file is read: "\r\n" and a lone
// '\r' each become '\n'.
inline std::string with_universal_line_ends(std::string_view text) {
    std::string read;
    read.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            read += text[i];
            continue;
        }
        read += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return read;
}

// `text` with each '\n' written as `separator`, as a text file is written.
inline std::string with_line_separator(std::string_view text, std::string_view separator) {
    std::string written;
    written.reserve(text.size() + (separator.size() - 1) * static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (char c : text) {
        if (c == '\n') {
            written += separator;
        } else {
            written += c;
        }
    }
    return written;
}

// The lines of `text`, each a view into it that keeps its '\n'.
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// How many lines after the anchor line the block goes.
enum class Placement {
    after_line,         // right after the anchor line, whose line end the block replaces
    after_two_lines,    // after the anchor line and the next one
    after_three_lines,  // after the anchor line and the next three
};

// The lines after the anchor line that the block goes after, and that stand
// once more after it.
constexpr std::size_t repeated_lines(Placement placement) {
    switch (placement) {
        case Placement::after_line:
            return 0;
        case Placement::after_two_lines:
            return 1;
        case Placement::after_three_lines:
            return 3;
    }
    return 0;
}

struct Insertion {
    enum class Outcome {
        inserted,
        anchor_not_found,
        // after_three_lines only: one or two lines follow the anchor line.
        too_few_following_lines,
    };
    Outcome outcome = Outcome::anchor_not_found;
    std::string text;                 // the edited text, when inserted
    std::size_t following_lines = 0;  // lines after the anchor line, when too few
};

// Index of the first line that contains `anchor`, or lines.size().
inline std::size_t first_line_containing(std::span<const std::string_view> lines, std::string_view anchor) {
    std::size_t index = 0;
    while (index < lines.size() && lines[index].find(anchor) == std::string_view::npos) ++index;
    return index;
}

// How the first line of `text` that contains `anchor` (a text without a
// line end) holds it: alone, with nothing but blanks (spaces, tabs) around
// it on that line, as in a page laid out an element a line; or shared with
// other text, as in a one-line page.
enum class AnchorLine { missing, alone, shared };

inline AnchorLine anchor_line(std::string_view text, std::string_view anchor) {
    const std::size_t at = text.find(anchor);
    if (at == std::string_view::npos) return AnchorLine::missing;
    const std::size_t line_break = text.rfind('\n', at);  // never at `at`: the anchor holds no line end
    const std::size_t line_start = line_break == std::string_view::npos ? 0 : line_break + 1;
    const std::size_t line_end = std::min(text.find('\n', at + anchor.size()), text.size());
    const auto blanks = [](std::string_view part) {
        return part.find_first_not_of(" \t") == std::string_view::npos;
    };
    return blanks(text.substr(line_start, at - line_start)) &&
                   blanks(text.substr(at + anchor.size(), line_end - at - anchor.size()))
               ? AnchorLine::alone
               : AnchorLine::shared;
}

// Inserts `block` at the first line that contains `anchor`.
//
// The lines placed before the block are repeated, not moved: the walk over the
// lines goes on after the anchor line and copies every line once more. With
// after_two_lines on a, b (anchor), c, d the result is a, b, c, block, c, d.
// The installer's blocks rely on this: they end unclosed, and the repeated
// closing lines of the host file close them. With the anchor on the last line
// the block follows it directly and nothing is repeated. With after_line the
// anchor line loses its '\n', so a block starting with '\n' ends that line.
//
// after_three_lines refuses an anchor line followed by only one or two lines
// rather than insert a block that nothing would close; the text is then left
// to the caller unchanged.
inline Insertion insert_after_anchor(std::span<const std::string_view> lines, std::string_view block,
                                     std::string_view anchor, Placement placement) {
    const std::size_t anchor_index = first_line_containing(lines, anchor);
    Insertion result;
    if (anchor_index == lines.size()) return result;

    const std::size_t following = lines.size() - anchor_index - 1;
    const std::size_t repeated = following >= 1 ? repeated_lines(placement) : 0;
    if (repeated > following) {
        result.outcome = Insertion::Outcome::too_few_following_lines;
        result.following_lines = following;
        return result;
    }

    std::size_t size = block.size();
    for (std::string_view line : lines) size += line.size();
    for (std::size_t k = 1; k <= repeated; ++k) size += lines[anchor_index + k].size();
    std::string& text = result.text;
    text.reserve(size);

    for (std::size_t i = 0; i < anchor_index; ++i) text += lines[i];
    std::string_view anchor_line = lines[anchor_index];
    if (placement == Placement::after_line && anchor_line.ends_with('\n')) anchor_line.remove_suffix(1);
    text += anchor_line;
    for (std::size_t k = 1; k <= repeated; ++k) text += lines[anchor_index + k];
    text += block;
    for (std::size_t i = anchor_index + 1; i < lines.size(); ++i) text += lines[i];

    result.outcome = Insertion::Outcome::inserted;
    return result;
}

// Non-overlapping occurrences of a non-empty `token` in `line`.
inline std::ptrdiff_t count_occurrences(std::string_view line, std::string_view token) {
    if (token.empty()) return 0;
    std::ptrdiff_t count = 0;
    for (std::size_t at = line.find(token); at != std::string_view::npos; at = line.find(token, at + token.size())) {
        ++count;
    }
    return count;
}

// What opens and closes a block: "<div" and "</div>" in a page, braces in a
// script. Counted as plain text, case-sensitive, wherever they stand.
struct BlockTokens {
    std::string_view opening;
    std::string_view closing;
};

inline constexpr BlockTokens html_div_tokens{"<div", "</div>"};
inline constexpr BlockTokens js_brace_tokens{"{", "}"};

// Removes every block that starts at a line containing one of `markers`: the
// marker line and the following lines up to and including the first line at
// which the closings counted since the marker line catch up with the
// openings. A marker line inside an open block starts the count afresh; a
// block that never closes runs to the end of the text. Returns the lines kept.
inline std::string remove_blocks(std::span<const std::string_view> lines,
                                 std::span<const std::string_view> markers, BlockTokens tokens) {
    std::string kept;
    bool in_block = false;
    std::ptrdiff_t open_count = 0;
    for (std::string_view line : lines) {
        for (std::string_view marker : markers) {
            if (line.find(marker) != std::string_view::npos) {
                in_block = true;
                open_count = 0;
                break;
            }
        }
        if (in_block) {
            open_count += count_occurrences(line, tokens.opening) - count_occurrences(line, tokens.closing);
            if (open_count <= 0) in_block = false;
        } else {
            kept += line;
        }
    }
    return kept;
}

}  // namespace tessaro::core
