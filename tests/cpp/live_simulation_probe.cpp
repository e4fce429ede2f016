// A test-only extension module: the Monte Carlo's run of the live strategy on
// scripted spins, pass by pass, so that pytest can hold it against the live
// run itself on the same spins. Never installed; the built module lives in
// the build's test_modules folder.
//
//   play(base_unit, balance, goal, loss_limit, table_max, progression, mode,
//        auto_switch, static_pair, spins)
//       -> {"passes": [(balance before the stake, stake per dozen, (d1, d2), result)],
//           "reason": a way of stopping, "outcome": the host's label, "balance": final}
//   `spins` are read as the run reads the table: 13 for the board, one more
//   at start-up, then one per pass; IndexError("ran out of scripted spins")
//   when they run out. ValueError for settings the Monte Carlo refuses.
#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/rules/run_options.hpp"
#include "pyapi/module.hpp"

#include <vector>

namespace {

using pyapi::Ref;
using pyapi::owned;

struct SpinsRanOut {};

std::vector<long long> whole_numbers(PyObject* sequence_object, const char* what) {
    Ref sequence = owned(PySequence_Fast(sequence_object, what));
    std::vector<long long> numbers;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
        numbers.push_back(pyapi::check_value(PyLong_AsLongLong(PySequence_Fast_GET_ITEM(sequence.get(), i))));
    }
    return numbers;
}

tessaro::core::Mode mode_named(const char* mode) {
    return tessaro::core::mode_named(mode).value_or(tessaro::core::Mode::hot);
}

PyObject* play(PyObject*, PyObject* args) {
    return pyapi::entry_point([&] {
        tessaro::core::RunSettings s;
        PyObject *progression = nullptr, *static_pair = nullptr, *spins = nullptr;
        const char* mode = nullptr;
        int auto_switch = 1;
        if (!PyArg_ParseTuple(args, "dddddOspOO:play", &s.base_unit, &s.balance, &s.goal, &s.loss_limit,
                              &s.table_max, &progression, &mode, &auto_switch, &static_pair, &spins)) {
            pyapi::throw_error();
        }
        s.progression.clear();
        Ref multipliers = owned(PySequence_Fast(progression, "progression must be a sequence"));
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(multipliers.get()); ++i) {
            s.progression.push_back(
                pyapi::check_value(PyFloat_AsDouble(PySequence_Fast_GET_ITEM(multipliers.get(), i))));
        }
        if (const auto problem = tessaro::core::settings_problem(s)) pyapi::raise(PyExc_ValueError, problem->c_str());
        const auto pair = whole_numbers(static_pair, "static_pair must be a sequence");
        if (pair.size() != 2) pyapi::raise(PyExc_ValueError, "static_pair holds two dozens");
        const tessaro::core::PairRules pairs{mode_named(mode), auto_switch != 0,
                                             {static_cast<int>(pair[0]), static_cast<int>(pair[1])}};
        const auto numbers = whole_numbers(spins, "spins must be a sequence");

        const tessaro::core::LiveMonteCarlo simulation(s, pairs);
        using Pass = tessaro::core::LiveMonteCarlo::Pass;
        Ref passes = owned(PyList_New(0));
        std::size_t next = 0;
        tessaro::core::LiveMonteCarlo::Played played;
        try {
            played = simulation.play_spins(
                [&] {
                    if (next == numbers.size()) throw SpinsRanOut{};
                    return static_cast<int>(numbers[next++]);
                },
                [] {},
                [&](const Pass& p) {
                    Ref entry = owned(Py_BuildValue("(dd(ii)i)", p.balance, p.stake.per_dozen, p.pair[0], p.pair[1],
                                                    p.result));
                    pyapi::check(PyList_Append(passes.get(), entry.get()));
                });
        } catch (const SpinsRanOut&) {
            pyapi::raise(PyExc_IndexError, "ran out of scripted spins");
        }
        const auto& rules = simulation.rules();
        return owned(Py_BuildValue("{s:O,s:s,s:s,s:d}", "passes", passes.get(), "reason",
                                   tessaro::core::stop_reason_keys[static_cast<std::size_t>(played.reason)],
                                   "outcome", tessaro::core::label_of(rules.outcome(played.final_balance)),
                                   "balance", played.final_balance));
    });
}

PyMethodDef methods[] = {
    {"play", pyapi::method_cast(play), METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "live_simulation_probe", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_live_simulation_probe() { return PyModule_Create(&definition); }
