// The strategy's settings, read from the host's saved form or from the live
// run's `number` argument (see readers.hpp for the reading they share).
#pragma once

#include "core/rules/ladder.hpp"
#include "core/rules/pairs.hpp"
#include "pyapi/ref.hpp"

#include <optional>
#include <vector>

namespace tessaro::settings {

struct LiveRunSettings {
    // The mode, hot mode's auto-switch flag and static mode's pair (which may
    // hold one dozen twice).
    core::PairRules pairs;
    // The stake multipliers as floats; none means the default progression
    // (core::default_progression).
    std::optional<std::vector<double>> multipliers;
};

// The saved form's payload (a mapping), as process_data reads it.
LiveRunSettings settings_from_form(pyapi::Borrowed data);

// The live run's `number`: a sequence [mode, progression, extra], entries
// missing from the end; anything else falls back entry by entry.
LiveRunSettings settings_from_number(pyapi::Borrowed number);

// process_data's answer: (mode, progression, extra), extra being the
// auto-switch flag in hot mode, the static pair in static mode, else None.
pyapi::Ref settings_triple(const LiveRunSettings& settings);

}  // namespace tessaro::settings
