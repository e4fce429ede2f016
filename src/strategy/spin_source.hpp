// Where the simulated runs' spins come from: the module's own process-wide
// generator, or the runtime's random.randint once the module's `random` is
// replaced (RuntimeSpins in tripling_run.hpp).
#pragma once

#include "core/spins.hpp"
#include "pyapi/ref.hpp"

namespace tessaro {

// A stream of its own from the process-wide generator, seeding it first if
// need be. Called with the interpreter lock held.
core::Xoshiro256pp new_stream();

// Whether `random.randint`, as the module's code finds it, is the standard
// module's own, so that the module's generator may stand in for it.
bool draws_standard_randint(PyObject* module);

}  // namespace tessaro
