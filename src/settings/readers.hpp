// The settings of both modules, read from the runtime's own objects with the
// runtime's own conversions (str(), int(), float(), operator.index,
// iteration), so that odd values behave as the host's other Python code would
// see them, and every refusal names the setting it reads. Plain C++ over
// pyapi; the words themselves are core/rules/run_options.hpp's. The folder
// builds up in this order:
//
//   readers.hpp            text forms, and the mode, the flag and the pair as the
//                          live run reads them (both modules)
//   amounts.hpp            amounts, ordered lists and whole numbers, the wheel, and
//                          the money checks of the odds module's settings
//   strategy_settings.hpp  the strategy's settings from the saved form (process_data)
//                          and from the live run's `number`
#pragma once

#include "core/rules/pairs.hpp"
#include "pyapi/ref.hpp"

#include <optional>

namespace tessaro::settings {

// str(x).strip(), and that lower-cased: the text forms settings are read in.
pyapi::Ref stripped_text(pyapi::Borrowed x);
pyapi::Ref folded_text(pyapi::Borrowed x);
bool is_blank(pyapi::Borrowed x);

// Whether a folded text is one of the words the live run reads as true, or as false.
bool is_true_word(pyapi::Borrowed folded);
bool is_false_word(pyapi::Borrowed folded);

// The mode the folded text form of `value` names, if it names one.
std::optional<core::Mode> mode_named(pyapi::Borrowed value);

bool is_list_or_tuple(pyapi::Borrowed x);

// int(x) as a 64-bit number; values beyond that range are no dozen (0).
long long whole_or_no_dozen(pyapi::Borrowed x);

// The pair settings as the live run reads them, from the mode its text named
// (`named`: nothing for a text naming no mode, which plays hot with
// auto-switch whatever the flag says), the flag and the static pair; a null
// flag or pair is absent. The flag: a bool, or an int, float or text whose
// text form is a true word; anything else leaves auto-switch on. The static
// pair: the dozens among the whole numbers it holds (a single value is a
// list of one), repeats kept, completed from 1, 2, 3; None, or a value that
// does not convert, is (1, 3).
core::PairRules pair_rules(std::optional<core::Mode> named, PyObject* flag, PyObject* static_pair);

}  // namespace tessaro::settings
