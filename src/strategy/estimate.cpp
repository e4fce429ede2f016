// Tessaro_Dozens_Percentage: the goal probability estimate over 10000
// simulated runs.
#include "strategy/estimate.hpp"

#include "core/tripling/batch.hpp"
#include "pyapi/args.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/simulated_run.hpp"
#include "strategy/spin_source.hpp"

#include <cstdint>

namespace tessaro {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

constexpr std::uint64_t repetition = 10000;

Ref simulator_in_namespace(PyObject* module) { return pyapi::global(module, "Tessaro_Dozens_Simulator"); }

bool is_own_simulator(Borrowed candidate, PyObject* module) {
    return is_own_function(candidate, module, Tessaro_Dozens_Simulator);
}

// Spins per slice of the C++ runs between two looks at the interpreter
// (signals, the simulator's name); a few milliseconds of work.
constexpr std::uint64_t spins_per_slice = std::uint64_t{1} << 20;

// The number of runs that reached the goal out of `repetition`. Each run calls
// Tessaro_Dozens_Simulator as found in the module's namespace; while that is
// this module's own simulator, the runs are played here. While the standard
// randint is bound too, they are played in C++ with the interpreter lock
// released, and both names are looked at again between slices.
std::uint64_t count_reached(PyObject* module, const SimulatorArguments& a) {
    core::RandomSpins spins(new_stream());
    RuntimeSpins runtime_spins(module);
    pyapi::SwitchIntervalTurns turns;
    const std::optional<core::TriplingPlan> plan = exact_plan(a);
    std::uint64_t reached = 0;
    std::uint64_t accounted = 0;
    while (accounted < repetition) {
        turns.poll();
        Ref simulator = simulator_in_namespace(module);
        if (!is_own_simulator(simulator, module)) {
            Ref answer = pyapi::call(simulator, Borrowed(a.base_unit), Borrowed(a.initial_balance),
                                     Borrowed(a.goal), Borrowed(a.max_loss));
            reached += pyapi::compare(answer, pyapi::to_py("yes"), Py_EQ);
            ++accounted;
            continue;
        }
        if (!draws_standard_randint(module)) {
            reached += play_run(a, runtime_spins, turns).reached;
            ++accounted;
            continue;
        }
        if (!plan) {
            reached += play_run(a, spins, turns).reached;
            ++accounted;
            continue;
        }
        core::TriplingBatch<> batch(*plan, repetition - accounted);
        for (;;) {
            bool finished = false;
            {
                pyapi::ReleasedGil released;
                finished = batch.advance(spins, spins_per_slice);
            }
            for (const core::TriplingState& handed_over : batch.handed_over()) {
                const RuntimeTripling rules = runtime_tripling(a);
                core::TriplingStateOf<Ref> state{to_runtime(handed_over.balance), handed_over.loses};
                reached += play_on_runtime(rules, state, spins, turns);
            }
            batch.handed_over().clear();
            if (finished) break;
            pyapi::check(PyErr_CheckSignals());
            // Runs in flight finish here; the ones not yet begun go to the new names.
            if (!is_own_simulator(simulator_in_namespace(module), module) || !draws_standard_randint(module)) {
                batch.stop_starting();
            }
        }
        reached += batch.reached();
        accounted += batch.started();
    }
    return reached;
}

}  // namespace

Ref estimate(PyObject* module, const SimulatorArguments& arguments, Progress progress) {
    if (progress == Progress::printed) pyapi::print_line(module, "Please wait while calculating the probability ...");
    const std::uint64_t reached = count_reached(module, arguments);
    // result * 100 / repetition: both integers exact, one correctly rounded division.
    return pyapi::to_py(static_cast<double>(reached * 100) / static_cast<double>(repetition));
}

PyObject* Tessaro_Dozens_Percentage(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                    PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound = pyapi::bind_arguments("Tessaro_Dozens_Percentage", simulator_parameters, args, nargsf,
                                                 kwnames, pyapi::Extra::ignored);
        return estimate(module, {bound[0], bound[1], bound[2], bound[3]}, Progress::printed);
    });
}

}  // namespace tessaro
