// The goal probability estimate, for its public callable and for the search.
#pragma once

#include "strategy/tripling_run.hpp"

namespace tessaro {

enum class Progress { printed, quiet };

// Tessaro_Dozens_Percentage on bound arguments: the progress line unless
// `quiet`, then the percentage of 10000 simulated runs that reached the goal.
pyapi::Ref estimate(PyObject* module, const SimulatorArguments& arguments, Progress progress);

}  // namespace tessaro
