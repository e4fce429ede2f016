// Reading the odds module's arguments: amounts of any real number type,
// ordered lists of bounded length (read with Ctrl-C honoured), whole numbers
// through operator.index, and the pair options as the live run reads them.
#pragma once

#include "core/monte_carlo/live_monte_carlo.hpp"
#include "pyapi/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaro::odds {

// The longest progression, and the most base units, a call reads.
inline constexpr std::size_t most_items = 100'000;

// float(x) of any real number; one beyond the range of doubles is the
// infinity of its sign, which the settings check then refuses by name.
// TypeError "`name` must be a real number" for anything else.
double amount(PyObject* x, const char* name);

// Calls body(item, position from 1) for each item of the ordered iterable
// `items`. Refused with TypeError: text, bytes and containers without a
// fixed order (sets, mappings and their views); with ValueError: more than
// most_items items, found before they are all read.
void for_each_ordered(PyObject* items, const char* name, const std::function<void(pyapi::Ref, std::size_t)>& body);

// The multipliers of a progression, each an amount.
std::vector<double> multipliers(PyObject* progression);

// operator.index(x) from `low` to `high`, else ValueError with `range_text`.
std::uint64_t whole_number(PyObject* x, const char* name, std::uint64_t low, std::uint64_t high,
                           const char* range_text);

// A limit given as a whole number of at least 1; any size, the largest
// meaning no limit.
double whole_limit(PyObject* x, const char* name);

// mode, auto_switch and static_pair as the live run reads its settings:
// the mode's text form stripped and lower-cased, and a text naming no mode
// plays hot with auto-switch; auto_switch a bool, or an int, float or text
// whose text form is a true word, anything else leaving it on; static_pair
// the dozens among the whole numbers it holds, completed from 1, 2, 3, and
// (1, 3) when one of them does not convert. A null argument is its default.
core::PairRules pair_rules(PyObject* mode, PyObject* auto_switch, PyObject* static_pair);

// 'single-zero' or 'double-zero': TypeError for anything but text, ValueError
// for other text.
core::Wheel wheel_from(PyObject* value);

}  // namespace tessaro::odds
