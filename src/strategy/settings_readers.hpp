// The strategy's settings, read from the host's saved form or from the live
// run's `number` argument. Both readers work on the runtime's own objects with
// its own conversions (str(), int(), float(), ast.literal_eval), so odd values
// behave as the host's other Python code would see them.
#pragma once

#include "core/rules/ladder.hpp"
#include "core/rules/pairs.hpp"
#include "pyapi/ref.hpp"

#include <optional>
#include <vector>

namespace tessaro {

struct Settings {
    core::Mode mode = core::Mode::hot;
    // The stake multipliers as floats; none means the default progression
    // (core::default_progression).
    std::optional<std::vector<double>> multipliers;
    bool auto_switch = true;                       // read in hot mode only
    core::Pair static_pair = core::default_pair;   // read in static mode only; may hold one dozen twice
};

// The saved form's payload (a mapping), as process_data reads it.
Settings settings_from_form(pyapi::Borrowed data);

// The live run's `number`: a sequence [mode, progression, extra], entries
// missing from the end; anything else falls back entry by entry.
Settings settings_from_number(pyapi::Borrowed number);

// process_data's answer: (mode, progression, extra), extra being the
// auto-switch flag in hot mode, the static pair in static mode, else None.
pyapi::Ref settings_triple(const Settings& settings);

}  // namespace tessaro
