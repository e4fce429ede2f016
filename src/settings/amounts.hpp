// Amounts of any real number type, ordered lists of bounded length (read
// with Ctrl-C honoured), whole numbers through operator.index, the wheel, and
// the money checks of the settings the odds module plays with. Every error
// names the argument it reads.
#pragma once

#include "core/rules/live_rules.hpp"
#include "core/rules/wheel.hpp"
#include "pyapi/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::settings {

// The longest progression, and the most base units, a call reads.
inline constexpr std::size_t most_items = 100'000;

// float(x) of any real number; one beyond the range of doubles is the
// infinity of its sign, which the money checks then refuse by name.
// TypeError "`name` must be `what`, not <type>" for anything else.
double amount(PyObject* x, const char* name, const char* what = "a real number");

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

// 'single-zero' or 'double-zero': TypeError for anything but text, ValueError
// for other text.
core::Wheel wheel_from(PyObject* value);

// ValueError with the problem's words, when there is one.
void refuse(const std::optional<std::string>& problem);

// The user's amounts and wheel for the live run's money rules, in the order
// of core::RunSettings; a null one takes its default (the table maximum, the
// progression, the wheel).
struct Amounts {
    PyObject* base_unit = nullptr;
    PyObject* balance = nullptr;
    PyObject* goal = nullptr;
    PyObject* loss_limit = nullptr;
    PyObject* table_max = nullptr;
    PyObject* progression = nullptr;
    PyObject* wheel = nullptr;
};

// The settings read and checked: ValueError for settings a run cannot be
// played with (core::settings_problem).
core::RunSettings run_settings(const Amounts& a);

}  // namespace tessaro::settings
