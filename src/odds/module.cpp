// Module tessaro_odds: the exact odds of the live run's money process and a
// Monte Carlo of the live strategy, both on a fair single-zero wheel. The work
// is plain C++ (core/exact_odds.hpp, core/live_simulation.hpp) done with the
// interpreter lock released; this file converts arguments and results.
#include "core/exact_odds.hpp"
#include "core/live_simulation.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"
#include "pyapi/module.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using pyapi::Ref;
using pyapi::owned;
using pyapi::to_py;
using tessaro::core::RunSettings;

void set_item(const Ref& dict, const char* key, const Ref& value) {
    pyapi::check(PyDict_SetItemString(dict.get(), key, value.get()));
}

// Each way of stopping as a key of `result`, each label under "labels":
// probabilities of the exact odds, counts of the Monte Carlo.
template <class Value>
void set_stops_and_labels(const Ref& result, const std::array<Value, tessaro::core::stop_reason_count>& by_reason,
                          const std::array<Value, tessaro::core::outcome_count>& by_outcome) {
    for (std::size_t i = 0; i < by_reason.size(); ++i) {
        set_item(result, tessaro::core::stop_reason_keys[i], to_py(by_reason[i]));
    }
    Ref labels = owned(PyDict_New());
    for (std::size_t i = 0; i < by_outcome.size(); ++i) {
        set_item(labels, tessaro::core::outcome_labels[i], to_py(by_outcome[i]));
    }
    set_item(result, "labels", labels);
}

// The multipliers of `progression`, any iterable of numbers.
std::vector<double> multipliers(PyObject* progression) {
    PyObject* iterator = PyObject_GetIter(progression);
    if (iterator == nullptr) {
        pyapi::raise(PyExc_TypeError, "progression must be an iterable of numbers, not %.100s",
                     Py_TYPE(progression)->tp_name);
    }
    std::vector<double> values;
    pyapi::for_each(Ref::steal(iterator), [&](Ref item) {
        const double value = PyFloat_AsDouble(item.get());
        if (value == -1.0 && PyErr_Occurred()) {
            pyapi::raise(PyExc_TypeError, "progression entry %zu is %.100s, not a number", values.size() + 1,
                         Py_TYPE(item.get())->tp_name);
        }
        values.push_back(value);
    });
    if (values.empty()) pyapi::raise(PyExc_ValueError, "progression must hold at least one multiplier");
    return values;
}

RunSettings settings_from(double base_unit, double balance, double goal, double loss_limit, double table_max,
                          PyObject* progression) {
    RunSettings s{base_unit, balance, goal, loss_limit, table_max, tessaro::core::default_multipliers()};
    if (progression != nullptr) s.progression = multipliers(progression);
    if (const auto problem = tessaro::core::settings_problem(s)) pyapi::raise(PyExc_ValueError, problem->c_str());
    return s;
}

// Runs `work(released)` without the interpreter lock; C++ failures become
// ValueError (settings) or the runtime's own exceptions, and a play that a
// signal handler interrupted raises that handler's error.
template <class Work>
void without_lock(Work&& work) {
    std::string value_error;
    bool interrupted = false;
    {
        pyapi::ReleasedGil released;
        try {
            work(released);
        } catch (const std::invalid_argument& e) {
            value_error = e.what();
        } catch (const std::length_error& e) {
            value_error = e.what();
        } catch (const tessaro::core::PlayInterrupted&) {
            interrupted = true;
        }
    }
    if (interrupted) pyapi::throw_error();
    if (!value_error.empty()) pyapi::raise(PyExc_ValueError, value_error.c_str());
}

PyObject* exact_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyapi::entry_point([&] {
        static const char* keywords[] = {"base_unit", "balance", "goal", "loss_limit", "table_max", "progression",
                                         nullptr};
        double base_unit = 0, balance = 0, goal = 0, loss_limit = 0, table_max = 500;
        PyObject* progression = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dddd|dO:exact_odds", const_cast<char**>(keywords),
                                         &base_unit, &balance, &goal, &loss_limit, &table_max, &progression)) {
            pyapi::throw_error();
        }
        const RunSettings s = settings_from(base_unit, balance, goal, loss_limit, table_max, progression);
        tessaro::core::ExactOdds odds;
        without_lock([&](pyapi::ReleasedGil&) { odds = tessaro::core::exact_odds(s); });

        Ref result = owned(PyDict_New());
        set_stops_and_labels(result, odds.by_reason, odds.by_outcome);
        set_item(result, "mean_final_balance", to_py(odds.mean_final_balance));
        set_item(result, "mean_spins", to_py(odds.mean_spins));
        set_item(result, "states", to_py(odds.states));
        Ref finals = owned(PyList_New(static_cast<Py_ssize_t>(odds.final_balance.size())));
        for (std::size_t i = 0; i < odds.final_balance.size(); ++i) {
            const auto& [balance_value, p] = odds.final_balance[i];
            PyList_SET_ITEM(finals.get(), static_cast<Py_ssize_t>(i), owned(Py_BuildValue("(dd)", balance_value, p)).release());
        }
        set_item(result, "final_balance", finals);
        return result;
    });
}

tessaro::core::Mode mode_from(const char* mode) {
    if (std::strcmp(mode, "hot") == 0) return tessaro::core::Mode::hot;
    if (std::strcmp(mode, "ftw") == 0) return tessaro::core::Mode::ftw;
    if (std::strcmp(mode, "static") == 0) return tessaro::core::Mode::static_pair;
    pyapi::raise(PyExc_ValueError, "mode must be 'hot', 'ftw' or 'static', not %R", Ref(to_py(mode)).get());
}

tessaro::core::Pair pair_from(PyObject* pair) {
    Ref sequence = owned(PySequence_Fast(pair, "static_pair must be a sequence of two dozens"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
    std::vector<long long> dozens;
    for (Py_ssize_t i = 0; i < n; ++i) {
        int overflow = 0;  // a whole number too wide for 64 bits is no dozen either
        const long long d = PyLong_AsLongLongAndOverflow(PySequence_Fast_GET_ITEM(sequence.get(), i), &overflow);
        if (d == -1 && PyErr_Occurred()) pyapi::raise(PyExc_TypeError, "static_pair must hold whole numbers");
        dozens.push_back(overflow != 0 ? 0 : d);
    }
    if (dozens.size() != 2 || dozens[0] < 1 || dozens[0] > 3 || dozens[1] < 1 || dozens[1] > 3) {
        pyapi::raise(PyExc_ValueError, "static_pair must be two dozens, each 1, 2 or 3");
    }
    return {static_cast<int>(dozens[0]), static_cast<int>(dozens[1])};
}

std::uint64_t seed_from_operating_system() {
    Ref entropy = pyapi::call_method(pyapi::import("os"), "urandom", 8);
    std::uint64_t seed = 0;
    std::memcpy(&seed, PyBytes_AsString(entropy.get()), sizeof seed);
    return seed;
}

constexpr unsigned long long most_runs = 1ULL << 40;
// Runs played between two looks at the interpreter's signals.
constexpr std::uint64_t runs_per_slice = 1 << 15;

PyObject* simulate(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyapi::entry_point([&] {
        static const char* keywords[] = {"base_unit", "balance", "goal", "loss_limit", "table_max", "progression",
                                         "mode", "auto_switch", "static_pair", "runs", "seed", nullptr};
        double base_unit = 0, balance = 0, goal = 0, loss_limit = 0, table_max = 500;
        PyObject* progression = nullptr;
        const char* mode = "hot";
        int auto_switch = 1;
        PyObject* static_pair = nullptr;
        long long runs = 100000;
        PyObject* seed_object = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dddd|dO$spOLO:simulate", const_cast<char**>(keywords),
                                         &base_unit, &balance, &goal, &loss_limit, &table_max, &progression, &mode,
                                         &auto_switch, &static_pair, &runs, &seed_object)) {
            pyapi::throw_error();
        }
        const RunSettings s = settings_from(base_unit, balance, goal, loss_limit, table_max, progression);
        tessaro::core::PairRules pairs{mode_from(mode), auto_switch != 0, tessaro::core::default_pair};
        if (static_pair != nullptr) pairs.static_pair = pair_from(static_pair);
        if (runs < 1 || static_cast<unsigned long long>(runs) > most_runs) {
            pyapi::raise(PyExc_ValueError, "runs must be at least 1 and at most 2**40");
        }
        std::uint64_t seed = 0;
        if (seed_object == Py_None) {
            seed = seed_from_operating_system();
        } else {
            seed = PyLong_AsUnsignedLongLong(seed_object);
            if (PyErr_Occurred()) {
                PyErr_Clear();
                pyapi::raise(PyExc_ValueError, "seed must be None or a whole number from 0 to 2**64 - 1");
            }
        }

        const tessaro::core::LiveRunSimulation simulation(s, pairs);
        auto generator = tessaro::core::Xoshiro256pp::from_seed(seed);
        tessaro::core::LiveRunTally tally;
        for (std::uint64_t left = static_cast<std::uint64_t>(runs); left > 0;) {
            const std::uint64_t slice = std::min(left, runs_per_slice);
            without_lock([&](pyapi::ReleasedGil& released) {
                simulation.play(slice, generator, tally, [&] { return released.signal_raised(); });
            });
            left -= slice;
            pyapi::check(PyErr_CheckSignals());
        }

        Ref result = owned(PyDict_New());
        set_item(result, "runs", to_py(tally.runs));
        set_item(result, "seed", to_py(seed));
        set_stops_and_labels(result, tally.by_reason, tally.by_outcome);
        const double n = static_cast<double>(tally.runs);
        set_item(result, "mean_final_balance", to_py(tally.final_balance_sum / n));
        set_item(result, "mean_spins", to_py(static_cast<double>(tally.spins_sum) / n));
        Ref drawdowns = owned(PyList_New(0));
        for (const auto& [c, count] : tally.drawdown_cents) {
            Ref entry = owned(Py_BuildValue("(dK)", static_cast<double>(c) / 100.0, static_cast<unsigned long long>(count)));
            pyapi::check(PyList_Append(drawdowns.get(), entry.get()));
        }
        set_item(result, "worst_drawdown", drawdowns);
        Ref lengths = owned(PyList_New(0));
        for (const auto& [spins, count] : tally.spins) {
            Ref entry = owned(Py_BuildValue("(KK)", static_cast<unsigned long long>(spins),
                                            static_cast<unsigned long long>(count)));
            pyapi::check(PyList_Append(lengths.get(), entry.get()));
        }
        set_item(result, "spins", lengths);
        return result;
    });
}

PyDoc_STRVAR(exact_odds_doc,
             "exact_odds($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
             " progression=(" TESSARO_DEFAULT_PROGRESSION_TEXT "))\n--\n\n"
             "The exact outcome of a live run that bets every pass on a fair single-zero wheel.\n"
             "\n"
             "Returns a dict: the probability of each way the run stops ('goal',\n"
             "'loss_limit_stop', 'table_max_stop', 'lost'), 'labels' (the probability of each\n"
             "outcome the host records), 'mean_final_balance', 'mean_spins', 'states' (how many\n"
             "states were solved) and 'final_balance', a list of (balance, probability).\n"
             "Raises ValueError for settings a run cannot be played with and for a state space\n"
             "above STATE_CAP states; TypeError for values that are not numbers.");

PyDoc_STRVAR(simulate_doc,
             "simulate($module, /, base_unit, balance, goal, loss_limit, table_max=500,"
             " progression=(" TESSARO_DEFAULT_PROGRESSION_TEXT "), *, mode='hot', auto_switch=True,"
             " static_pair=(1, 3), runs=100000, seed=None)\n--\n\n"
             "Plays `runs` runs of the live strategy on a seeded fair wheel, with the mode's\n"
             "pair picks, and returns counts of each way of stopping and of each label, the mean\n"
             "final balance and spins, and the distributions of the worst drawdown and of the\n"
             "run length as sorted lists of (value, runs). Without a seed one is drawn from the\n"
             "operating system and returned under 'seed'.");

PyMethodDef methods[] = {
    {"exact_odds", pyapi::method_cast(exact_odds), METH_VARARGS | METH_KEYWORDS, exact_odds_doc},
    {"simulate", pyapi::method_cast(simulate), METH_VARARGS | METH_KEYWORDS, simulate_doc},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        pyapi::bind(module, "STATE_CAP", to_py(static_cast<long long>(tessaro::core::default_state_cap)));
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tessaro_odds",
    .m_doc = "The honest odds of the Tessaro Dozens live run on a fair single-zero wheel.",
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_odds() { return PyModuleDef_Init(&definition); }
