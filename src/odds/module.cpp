// Module tessaro_odds: the exact odds of the live run's money process, the
// host's base unit search on them, and a Monte Carlo of the live strategy on
// every core, all on a fair single-zero or double-zero wheel. The work is plain C++
// (core/exact/odds.hpp, core/monte_carlo/chunked_play.hpp) done with the interpreter lock
// released; arguments.cpp reads the arguments, this file binds them and
// converts the results.
#include "core/monte_carlo/chunked_play.hpp"
#include "core/exact/odds.hpp"
#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/monte_carlo/proportion.hpp"
#include "core/rules/run_options.hpp"
#include "odds/arguments.hpp"
#include "odds/best_possible.hpp"
#include "odds/docstrings.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/entropy.hpp"
#include "pyapi/gil.hpp"
#include "pyapi/module.hpp"

#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using pyapi::Ref;
using pyapi::owned;
using tessaro::odds::without_lock;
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

// For each way of stopping that occurred, the labels the host recorded for
// it: {way: {label: probability or runs}}, only what occurred.
template <class Value>
Ref recorded_as_dict(
    const std::array<std::array<Value, tessaro::core::outcome_count>, tessaro::core::stop_reason_count>& recorded) {
    Ref ways = owned(PyDict_New());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        Ref labels = owned(PyDict_New());
        for (std::size_t j = 0; j < recorded[i].size(); ++j) {
            if (recorded[i][j] > 0) set_item(labels, tessaro::core::outcome_labels[j], to_py(recorded[i][j]));
        }
        if (PyDict_GET_SIZE(labels.get()) > 0) set_item(ways, tessaro::core::stop_reason_keys[i], labels);
    }
    return ways;
}

// A distribution as a dict, value -> probability, in ascending order.
template <class Value>
Ref probability_dict(const std::vector<std::pair<Value, double>>& distribution) {
    Ref dict = owned(PyDict_New());
    for (const auto& [value, p] : distribution) pyapi::check(PyDict_SetItem(dict.get(), to_py(value).get(), to_py(p).get()));
    return dict;
}

// The user's amounts and wheel, in the order of RunSettings.
struct Amounts {
    PyObject* base_unit = nullptr;
    PyObject* balance = nullptr;
    PyObject* goal = nullptr;
    PyObject* loss_limit = nullptr;
    PyObject* table_max = nullptr;
    PyObject* progression = nullptr;
    PyObject* wheel = nullptr;
};

// An empty progression is the live run's ladder too: extend_fib starts it at 1.
RunSettings settings_from(const Amounts& a) {
    RunSettings s{0, 0, 0, 0, 500, tessaro::core::default_multipliers()};
    s.base_unit = tessaro::odds::amount(a.base_unit, "base_unit");
    s.balance = tessaro::odds::amount(a.balance, "balance");
    s.goal = tessaro::odds::amount(a.goal, "goal");
    s.loss_limit = tessaro::odds::amount(a.loss_limit, "loss_limit");
    if (a.table_max != nullptr) s.table_max = tessaro::odds::amount(a.table_max, "table_max");
    if (a.progression != nullptr) s.progression = tessaro::odds::multipliers(a.progression);
    if (a.wheel != nullptr) s.wheel = tessaro::odds::wheel_from(a.wheel);
    if (const auto problem = tessaro::core::settings_problem(s)) pyapi::raise(PyExc_ValueError, problem->c_str());
    return s;
}

// Every function here takes the amounts and the progression by position or
// keyword, its options by keyword only.
constexpr pyapi::Layout amounts_then_options{.required = 4, .positional = 6};

double state_cap_from(PyObject* max_states) {
    return max_states == nullptr ? tessaro::core::default_state_cap
                                 : tessaro::odds::whole_limit(max_states, "max_states");
}

// A refusal's message starts with `context`.
tessaro::core::ExactOdds solved(const RunSettings& s, double state_cap, const std::string& context = {},
                                bool distributions = false) {
    tessaro::core::ExactOdds odds;
    without_lock(
        [&](pyapi::ReleasedGil& released) {
            // The signal handlers need the lock: asked for at most every poll interval.
            auto last_poll = std::chrono::steady_clock::now();
            const auto interrupted = [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now - last_poll < tessaro::core::poll_interval) return false;
                last_poll = now;
                return released.signal_raised();
            };
            odds = tessaro::core::exact_odds(s, state_cap, distributions, interrupted);
        },
        context);
    return odds;
}

constexpr std::array<const char*, 9> exact_odds_parameters{
    "base_unit", "balance", "goal", "loss_limit", "table_max", "progression", "max_states", "wheel", "distributions"};

PyObject* exact_odds(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [base_unit, balance, goal, loss_limit, table_max, progression, max_states, wheel, distributions] =
            pyapi::bind_arguments("exact_odds", exact_odds_parameters, args, nargsf, kwnames, amounts_then_options);
        const bool with_distributions = distributions == nullptr || pyapi::check(PyObject_IsTrue(distributions)) != 0;
        const RunSettings s = settings_from({base_unit, balance, goal, loss_limit, table_max, progression, wheel});
        const tessaro::core::ExactOdds odds = solved(s, state_cap_from(max_states), {}, with_distributions);

        Ref result = owned(PyDict_New());
        set_stops_and_labels(result, odds.by_reason, odds.by_outcome);
        set_item(result, "mean_final_balance", to_py(odds.mean_final_balance));
        set_item(result, "mean_spins", to_py(odds.mean_spins));
        set_item(result, "mean_staked", to_py(odds.mean_staked));
        set_item(result, "final_balance_sd", to_py(odds.final_balance_sd));
        set_item(result, "mean_final_balance_missed",
                 odds.mean_final_balance_missed ? to_py(*odds.mean_final_balance_missed) : pyapi::none());
        set_item(result, "spins", odds.spins ? probability_dict(*odds.spins) : pyapi::none());
        set_item(result, "lowest_balance", odds.lowest_balance ? probability_dict(*odds.lowest_balance) : pyapi::none());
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

constexpr std::array<const char*, 8> best_base_unit_parameters{
    "base_units", "balance", "goal", "loss_limit", "table_max", "progression", "max_states", "wheel"};

// The host's rule of admission: a candidate above the goal, the balance or
// the loss limit is not played and scores 0. The first best candidate wins.
PyObject* best_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [base_units, balance, goal, loss_limit, table_max, progression, max_states, wheel] =
            pyapi::bind_arguments("best_base_unit", best_base_unit_parameters, args, nargsf, kwnames,
                                  amounts_then_options);
        std::vector<Ref> candidates;
        std::vector<double> values;
        tessaro::odds::for_each_ordered(base_units, "base_units", [&](Ref candidate, std::size_t position) {
            const std::string name = "base_units entry " + std::to_string(position);
            values.push_back(tessaro::odds::amount(candidate.get(), name.c_str()));
            candidates.push_back(std::move(candidate));
        });
        if (candidates.empty()) pyapi::raise(PyExc_ValueError, "base_units must hold at least one base unit");
        // The other amounts checked once, with a base unit each candidate replaces.
        Ref placeholder = to_py(1.0);
        RunSettings s = settings_from({placeholder.get(), balance, goal, loss_limit, table_max, progression, wheel});
        const double state_cap = state_cap_from(max_states);

        std::size_t best = 0;
        double best_chance = -1;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const double unit = values[i];
            double chance = 0;
            if (unit <= s.goal && unit <= s.balance && unit <= s.loss_limit) {
                s.base_unit = unit;
                const std::string entry = "base_units entry " + std::to_string(i + 1) + ": ";
                chance = solved(s, state_cap, entry).by_reason[static_cast<std::size_t>(tessaro::core::StopReason::goal)];
                pyapi::check(PyErr_CheckSignals());
            }
            if (chance > best_chance) {
                best = i;
                best_chance = chance;
            }
        }
        return owned(PyTuple_Pack(2, candidates[best].get(), to_py(best_chance).get()));
    });
}

constexpr unsigned long long most_runs = 1ULL << 40;
constexpr unsigned most_threads = 1024;

unsigned all_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

template <class Count>
Ref sorted_pairs(const std::map<Count, std::uint64_t>& histogram, double scale) {
    Ref list = owned(PyList_New(0));
    for (const auto& [value, runs] : histogram) {
        Ref key = scale == 1 ? to_py(value) : to_py(static_cast<double>(value) / scale);
        Ref entry = owned(PyTuple_Pack(2, key.get(), to_py(runs).get()));
        pyapi::check(PyList_Append(list.get(), entry.get()));
    }
    return list;
}

Ref pair_rules_result(const Ref& result, const tessaro::core::PairRules& pairs) {
    set_item(result, "mode", to_py(tessaro::core::mode_word(pairs.mode)));
    set_item(result, "auto_switch", to_py(pairs.auto_switch));
    set_item(result, "static_pair", pairs.mode == tessaro::core::Mode::static_pair
                                        ? owned(Py_BuildValue("(ii)", pairs.static_pair[0], pairs.static_pair[1]))
                                        : pyapi::none());
    return result;
}

constexpr std::array<const char*, 13> simulate_parameters{
    "base_unit", "balance", "goal", "loss_limit", "table_max", "progression", "mode",
    "auto_switch", "static_pair", "runs", "seed", "threads", "wheel"};

PyObject* simulate(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [base_unit, balance, goal, loss_limit, table_max, progression, mode, auto_switch, static_pair,
                    runs_object, seed_object, threads_object, wheel] =
            pyapi::bind_arguments("simulate", simulate_parameters, args, nargsf, kwnames, amounts_then_options);
        const RunSettings s = settings_from({base_unit, balance, goal, loss_limit, table_max, progression, wheel});
        const tessaro::core::PairRules pairs = tessaro::odds::pair_rules(mode, auto_switch, static_pair);
        const std::uint64_t runs = runs_object == nullptr ? 100000
                                   : tessaro::odds::whole_number(runs_object, "runs", 1, most_runs,
                                                                 "at least 1 and at most 2**40");
        const std::uint64_t seed = seed_object == nullptr || seed_object == Py_None
                                       ? pyapi::seed_from_operating_system<std::uint64_t>()
                                       : tessaro::odds::whole_number(seed_object, "seed", 0, UINT64_MAX,
                                                                     "None or a whole number from 0 to 2**64 - 1");
        const auto threads = static_cast<unsigned>(
            threads_object == nullptr ? 0
                                      : tessaro::odds::whole_number(threads_object, "threads", 0, most_threads,
                                                                    "0 (every core) or a number of threads up to 1024"));

        const tessaro::core::LiveMonteCarlo simulation(s, pairs);
        tessaro::core::LiveMonteCarloTally tally;
        without_lock([&](pyapi::ReleasedGil& released) {
            tally = tessaro::core::play_in_chunks(simulation, runs, seed, threads == 0 ? all_cores() : threads,
                                                  [&] { return released.signal_raised(); });
        });

        Ref result = owned(PyDict_New());
        set_item(result, "runs", to_py(tally.runs));
        set_item(result, "seed", to_py(seed));
        set_stops_and_labels(result, tally.by_reason, tally.by_outcome);
        set_item(result, "recorded_as", recorded_as_dict(tally.recorded_as));
        const auto goals = tally.by_reason[static_cast<std::size_t>(tessaro::core::StopReason::goal)];
        const auto [low, high] = tessaro::core::wilson_interval(goals, tally.runs);
        set_item(result, "goal_interval", owned(Py_BuildValue("(dd)", low, high)));
        set_item(result, "mean_final_balance", to_py(tally.mean_final_balance()));
        set_item(result, "mean_spins", to_py(static_cast<double>(tally.spins_sum) / static_cast<double>(tally.runs)));
        set_item(result, "mean_staked", to_py(tally.mean_staked()));
        set_item(result, "final_balance_sd", to_py(tally.final_balance_sd()));
        set_item(result, "final_balance", sorted_pairs(tally.final_cents, 100.0));
        set_item(result, "worst_drawdown", sorted_pairs(tally.drawdown_cents, 100.0));
        set_item(result, "lowest_balance", sorted_pairs(tally.lowest_cents, 100.0));
        set_item(result, "spins", sorted_pairs(tally.spins, 1.0));
        return pair_rules_result(result, pairs);
    });
}

PyMethodDef methods[] = {
    {"exact_odds", pyapi::method_cast(exact_odds), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::exact_odds},
    {"simulate", pyapi::method_cast(simulate), METH_FASTCALL | METH_KEYWORDS, tessaro::odds::docstrings::simulate},
    {"best_base_unit", pyapi::method_cast(best_base_unit), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::best_base_unit},
    {"best_possible", pyapi::method_cast(tessaro::odds::best_possible), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::best_possible},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        pyapi::bind(module, "STATE_CAP", to_py(static_cast<long long>(tessaro::core::default_state_cap)));
        pyapi::bind(module, "PROGRESSION_CAP", to_py(tessaro::odds::most_items));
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
    .m_doc = "The honest odds of the Tessaro Dozens live run on a fair single-zero or double-zero wheel.",
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_odds() { return PyModuleDef_Init(&definition); }
