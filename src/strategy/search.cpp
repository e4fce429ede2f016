// Tessaro_Dozens_Optimal_Base_Unit: the host's candidate base units, each
// admitted one estimated, the first with the highest percentage returned.
#include "pyapi/args.hpp"
#include "strategy/estimate.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/host.hpp"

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
        // what max() and list.index() would pick from the percentages: the
        // first of the highest. An endless iterable runs in bounded memory
        // until Ctrl+C.
        Ref zero = pyapi::to_py(0.0);
        Ref max_percentage;
        Py_ssize_t index = 0;
        Py_ssize_t position = 0;
        pyapi::SwitchIntervalTurns turns;
        pyapi::for_each(base_units, [&](Ref base_unit) {
            const bool admitted = pyapi::compare(base_unit, goal, Py_LE) &&
                                  pyapi::compare(base_unit, initial_balance, Py_LE) &&
                                  pyapi::compare(base_unit, max_loss, Py_LE);
            const Ref percentage =
                admitted ? estimate_quietly(module, {base_unit.get(), initial_balance, goal, max_loss}) : zero;
            if (!max_percentage || pyapi::compare(percentage, max_percentage, Py_GT)) {
                max_percentage = percentage;
                index = position;
            }
            ++position;
            pyapi::check(PyErr_CheckSignals());
            turns.poll();
        });
        if (!max_percentage) pyapi::raise(PyExc_ValueError, "max() arg is an empty sequence");

        Ref chosen = owned(PyObject_GetItem(base_units.get(), pyapi::to_py(index).get()));
        return owned(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
    });
}

}  // namespace tessaro
