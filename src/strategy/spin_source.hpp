// Where the simulated runs' spins come from: the module's own process-wide
// generator, or the runtime's random.randint once the module's `random` is
// replaced (RuntimeSpins).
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

// Spins drawn by the runtime, `random.randint(0, 36)` with `random` looked
// up in the module's namespace at each spin: the spins of a module whose
// `random` is no longer the standard one. Needs the interpreter lock.
class RuntimeSpins {
public:
    static constexpr bool needs_interpreter = true;

    explicit RuntimeSpins(PyObject* module) : module_(module) {}

    // The number drawn when it is an int from 0 to 36. Any other answer is
    // tested as the run tests it, `answer in First_twelve or answer in
    // Third_twelve`, and stands as 1 (a winning number) or 0 (a losing one).
    int operator()();

private:
    PyObject* module_;
    pyapi::Ref first_twelve_;
    pyapi::Ref third_twelve_;
};

}  // namespace tessaro
