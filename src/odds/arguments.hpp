// The odds module's argument readers: the settings unit's (settings/), by the
// names the module's files call them.
#pragma once

#include "settings/amounts.hpp"
#include "settings/readers.hpp"

#include <optional>

namespace tessaro::odds {

using settings::Amounts;
using settings::amount;
using settings::for_each_ordered;
using settings::most_items;
using settings::multipliers;
using settings::refuse;
using settings::wheel_from;
using settings::whole_limit;
using settings::whole_number;

// The amounts read and the money checked (settings::run_settings).
inline core::RunSettings settings_from(const Amounts& a) { return settings::run_settings(a); }

// mode, auto_switch and static_pair as the live run reads its settings
// (settings::pair_rules); a null argument is its default.
inline core::PairRules pair_rules(PyObject* mode, PyObject* auto_switch, PyObject* static_pair) {
    const std::optional<core::Mode> named = mode == nullptr ? core::Mode::hot : settings::mode_named(mode);
    return settings::pair_rules(named, auto_switch, static_pair);
}

}  // namespace tessaro::odds
