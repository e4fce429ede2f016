// The host's table-limit record, the maximum stake of each kind of bet as a
// sequence in a fixed order, and the rule by which the table takes a stake.
#pragma once

#include "core/compiler.hpp"
#include "core/rules/money.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaro::core {

// The kinds of bet in the order of the record: each kind's maximum stands at
// its position.
enum class TableLimitKind : std::uint8_t {
    straight_up,
    split,
    street,
    corner,
    double_street,
    dozen_or_column,
    even_chance,
};
inline constexpr std::size_t table_limit_kinds = 7;
inline constexpr std::array<std::string_view, table_limit_kinds> table_limit_names = {
    "straight_up", "split", "street", "corner", "double_street", "dozen_or_column", "even_chance"};

constexpr std::size_t record_position(TableLimitKind kind) noexcept { return static_cast<std::size_t>(kind); }
constexpr std::string_view table_limit_name(TableLimitKind kind) noexcept {
    return table_limit_names[record_position(kind)];
}

// The table takes a stake on one area when the stake, converted to a float and
// rounded to cents, is at most the maximum of its kind (a stake exactly at
// the maximum is taken). `maximum_of_kind()` gives that maximum on the numbers
// of `a`; the live run asks the host for its record there, once the stake is
// converted and rounded.
template <class Arithmetic, class MaximumOfKind>
TESSARO_ALWAYS_INLINE bool table_limit_ok(const Arithmetic& a, const typename Arithmetic::Money& stake_per_area,
                                          MaximumOfKind&& maximum_of_kind) {
    const auto rounded = a.number(round2(a.to_double(stake_per_area)));
    return a.at_most(rounded, maximum_of_kind());
}

}  // namespace tessaro::core
