// Tessaro_Dozens_Simulator: one simulated run on the caller's numbers.
#include "pyapi/args.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/simulated_run.hpp"
#include "strategy/spin_source.hpp"

namespace tessaro {

PyObject* Tessaro_Dozens_Simulator(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments("Tessaro_Dozens_Simulator", simulator_parameters, args, nargsf, kwnames);
        // The four values are taken by position, so the fields of SimulatorArguments must stay in
        // the order of the names in simulator_parameters.
        const SimulatorArguments arguments{bound[0], bound[1], bound[2], bound[3]};
        pyapi::SwitchIntervalTurns turns;
        bool reached = false;
        // Asked once, before the run, so one run never mixes the two sources. RuntimeSpins still
        // looks `random` up at each spin, so a replacement made during its run takes effect.
        if (draws_standard_randint(module)) {
            core::RandomSpins spins(new_stream());
            reached = play_run(arguments, spins, turns).reached;
        } else {
            RuntimeSpins spins(module);
            reached = play_run(arguments, spins, turns).reached;
        }
        return pyapi::to_py(reached ? "yes" : "no");
    });
}

}  // namespace tessaro
