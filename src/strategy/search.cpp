// Tessaro_Dozens_Optimal_Base_Unit: the host's candidate base units, each
// admitted one estimated, the first with the highest percentage returned.
#include "core/rules/base_unit_search.hpp"
#include "pyapi/args.hpp"
#include "pyapi/gil.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/estimate.hpp"
#include "strategy/host.hpp"
#include "strategy/runtime_numbers.hpp"

#include <array>

namespace tessaro {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::owned;

// Tessaro_Dozens_Percentage as found in the namespace. The module's own is
// called directly, without its progress line; a substitute is called as the
// host would call it.
Ref estimate_quietly(PyObject* module, const SimulatorArguments& arguments) {
    Ref estimator = pyapi::global(module, "Tessaro_Dozens_Percentage");
    if (is_own_function(estimator, module, Tessaro_Dozens_Percentage)) {
        return estimate(module, arguments, Progress::quiet);
    }
    return pyapi::call(estimator, Borrowed(arguments.base_unit), Borrowed(arguments.initial_balance),
                       Borrowed(arguments.goal), Borrowed(arguments.max_loss));
}

}  // namespace

PyObject* Tessaro_Dozens_Optimal_Base_Unit(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                           PyObject* kwnames) {
    return pyapi::entry_point([&] {
        static constexpr std::array<const char*, 6> parameters = {"casino", "table", "currency",
                                                                  "initial_balance", "goal", "max_loss"};
        const auto [casino, table, currency, initial_balance, goal, max_loss] = pyapi::bind_arguments(
            "Tessaro_Dozens_Optimal_Base_Unit", parameters, args, nargsf, kwnames, pyapi::Extra::ignored);
        pyapi::print_line(module, "Please wait while calculating the optimal base unit ...");
        Ref base_units = Host(module, casino, table).get_base_units(currency);

        // The candidates one at a time, as a for loop takes them, keeping only
        // what max() and list.index() would pick from the percentages. An
        // endless iterable runs in bounded memory until Ctrl+C. The host's
        // objects are compared as they are, by the runtime.
        const Ref goal_given = Ref::new_reference(goal);
        const Ref balance_given = Ref::new_reference(initial_balance);
        const Ref loss_given = Ref::new_reference(max_loss);
        Ref zero = pyapi::to_py(0.0);
        core::FirstHighest<RuntimeNumbers> best;
        std::size_t position = 0;
        pyapi::SwitchIntervalTurns turns;
        pyapi::for_each(base_units, [&](Ref base_unit) {
            const bool played = core::admitted(RuntimeNumbers{}, base_unit, goal_given, balance_given, loss_given);
            best.offer(played ? estimate_quietly(module, {base_unit.get(), initial_balance, goal, max_loss}) : zero,
                       position++);
            pyapi::check(PyErr_CheckSignals());
            turns.poll();
        });
        if (best.empty()) pyapi::raise(PyExc_ValueError, "max() arg is an empty sequence");

        const auto index = static_cast<Py_ssize_t>(best.position());
        Ref chosen = owned(PyObject_GetItem(base_units.get(), pyapi::to_py(index).get()));
        return owned(PyTuple_Pack(2, chosen.get(), best.score().get()));
    });
}

}  // namespace tessaro
