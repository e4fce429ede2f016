// Module tessaro_odds: the exact odds of the live run's money process, one
// set of settings at a time or many at once, the host's base unit search on
// them, a Monte Carlo of the live strategy on every core, and the best chance
// of any system of one bet per spin (best_possible.cpp), all on a fair
// single-zero or double-zero wheel. The work is plain C++ (core/exact/odds.hpp,
// core/exact/batch.hpp, core/monte_carlo/chunked_play.hpp,
// core/best_play/solver.hpp) done with the interpreter lock released;
// the settings unit (settings/, through arguments.hpp) reads the argument
// values, exact_call.cpp the arguments the functions share and exact_odds's
// steps, exact_odds_many.cpp the batch, and this file binds the rest and
// converts the results.
#include "core/exact/batch.hpp"
#include "core/monte_carlo/chunked_play.hpp"
#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/monte_carlo/proportion.hpp"
#include "core/rules/base_unit_search.hpp"
#include "core/rules/run_options.hpp"
#include "odds/arguments.hpp"
#include "odds/best_possible.hpp"
#include "odds/best_progression.hpp"
#include "odds/docstrings.hpp"
#include "odds/exact_call.hpp"
#include "odds/exact_odds_many.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/entropy.hpp"
#include "pyapi/gil.hpp"
#include "pyapi/module.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using pyapi::owned;
using pyapi::Ref;
using pyapi::set_item;
using pyapi::to_py;
using pyapi::tuple_of;
using tessaro::core::RunSettings;
using tessaro::odds::without_lock;

PyObject* exact_odds(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        // Reading and converting need the interpreter lock and happen here on the calling thread;
        // only solve_exact_odds in between lets it go. No context is passed, so a refusal's
        // message has no prefix.
        const tessaro::core::ExactSolve solve = tessaro::odds::read_exact_odds(args, nargsf, kwnames);
        return tessaro::odds::exact_odds_dict(tessaro::odds::solve_exact_odds(solve),
                                              tessaro::odds::ExactOddsKeys::all());
    });
}

// Same order as the names unpacked in best_base_unit. There is no `distributions` option, because
// the search reads only the chance of reaching the goal.
constexpr std::array<const char*, 8> best_base_unit_parameters{
    "base_units", "balance", "goal", "loss_limit", "table_max", "progression", "max_states", "wheel"};

// The host's search on the exact odds, by its own rules
// (core/rules/base_unit_search.hpp): a candidate above the goal, the balance
// or the loss limit is not played and scores 0; the first best one wins.
// The candidates played are solved together on every core; the first of
// them (in their order) that is refused raises.
PyObject* best_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [base_units, balance, goal, loss_limit, table_max, progression, max_states, wheel] =
            pyapi::bind_arguments("best_base_unit", best_base_unit_parameters, args, nargsf, kwnames,
                                  tessaro::odds::amounts_then_options);
        std::vector<Ref> candidates;
        // Runs parallel to `candidates`: one index means the same base unit in both, and later in
        // `chances`.
        std::vector<double> values;
        tessaro::odds::for_each_ordered(base_units, "base_units", [&](Ref candidate, std::size_t position) {
            const std::string name = "base_units entry " + std::to_string(position);
            values.push_back(tessaro::odds::amount(candidate.get(), name.c_str()));
            // The caller's own object is kept beside its double, so the result hands back the very
            // object that was passed in, an int staying an int.
            candidates.push_back(std::move(candidate));
        });
        // An empty search has no best position, and the lookup in `candidates` at the end would
        // have nothing to return.
        if (candidates.empty()) pyapi::raise(PyExc_ValueError, "base_units must hold at least one base unit");
        // The other amounts checked once, with a base unit each candidate replaces.
        Ref placeholder = to_py(1.0);
        const RunSettings s =
            tessaro::odds::settings_from({placeholder.get(), balance, goal, loss_limit, table_max, progression, wheel});
        const double state_cap = tessaro::odds::state_cap_from(max_states);

        std::vector<tessaro::core::ExactSolve> solves;
        // Needed because candidates that are not admitted leave gaps. With three candidates and
        // the second not admitted, `solves` has two entries and this holds 0 and 2, so the answer
        // at 1 belongs to the third candidate.
        std::vector<std::size_t> played;  // the candidate of each solve
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const double unit = values[i];
            if (tessaro::core::admitted(tessaro::core::DoubleMoney{}, unit, s.goal, s.balance, s.loss_limit)) {
                // Copies the checked settings, still with the placeholder base unit of 1.0, which
                // the next line must overwrite. Only the state cap is set; the other options keep
                // their defaults.
                solves.push_back({s, {.state_cap = state_cap}});
                solves.back().settings.base_unit = unit;
                played.push_back(i);
            }
        }
        std::vector<tessaro::core::ExactAnswer> answers;
        without_lock([&](pyapi::ReleasedGil& released) {
            // threads_from may be called without the lock here because a null argument makes it
            // touch no Python object. The last callback empties the final balances, which nothing
            // below reads, so they need not be held for every candidate at once.
            answers = tessaro::core::exact_odds_many(
                solves, tessaro::odds::threads_from(nullptr), [&] { return released.signal_raised(); },
                [](std::size_t, tessaro::core::ExactOdds& odds) { odds.final_balance = {}; });
        });
        // Starting from 0.0 is what gives a candidate that was not played its score.
        std::vector<double> chances(candidates.size(), 0.0);
        // Answers are in the order of `solves`, which is the candidates' order, so the refusal met
        // first here is that of the earliest refused candidate, whichever worker finished first.
        for (std::size_t k = 0; k < answers.size(); ++k) {
            if (!answers[k].odds) {
                const std::string message =
                    "base_units entry " + std::to_string(played[k] + 1) + ": " + answers[k].refusal;
                pyapi::raise(PyExc_ValueError, message.c_str());
            }
            chances[played[k]] = answers[k].odds->by_reason[static_cast<std::size_t>(tessaro::core::StopReason::goal)];
        }
        tessaro::core::FirstHighest<tessaro::core::DoubleMoney> best;
        // Offered in the caller's order, unplayed candidates included, so that a tie goes to the
        // earlier one and the position is an index into `candidates`.
        for (std::size_t i = 0; i < chances.size(); ++i) best.offer(chances[i], i);
        // PyTuple_Pack takes its own references, so the vector and the temporary score may be
        // destroyed on return.
        return owned(PyTuple_Pack(2, candidates[best.position()].get(), to_py(best.score()).get()));
    });
}

// The ULL suffix matters: shifting a plain int by 40 would overflow. The message in simulate words
// this bound as 2**40, so both change together.
constexpr unsigned long long most_runs = 1ULL << 40;

// The pairs come out in ascending order because a std::map is walked by key. Each is (value,
// runs), with the value divided by `scale`.
template <class Count>
Ref sorted_pairs(const std::map<Count, std::uint64_t>& histogram, double scale) {
    Ref list = owned(PyList_New(0));
    for (const auto& [value, runs] : histogram) {
        // A scale of 1 keeps the key's own type, so a count of spins stays a whole number. Any
        // other scale gives a float: 12345 with a scale of 100 becomes 123.45.
        Ref key = scale == 1 ? to_py(value) : to_py(static_cast<double>(value) / scale);
        Ref entry = owned(PyTuple_Pack(2, key.get(), to_py(runs).get()));
        // Unlike PyList_SET_ITEM, PyList_Append takes a reference of its own, so `entry` keeps and
        // drops its own as usual.
        pyapi::check(PyList_Append(list.get(), entry.get()));
    }
    return list;
}

// Adds the pair rules as they were read, so the result shows which were played. static_pair is
// None in every other mode, where no fixed pair applies.
Ref pair_rules_result(const Ref& result, const tessaro::core::PairRules& pairs) {
    set_item(result, "mode", to_py(tessaro::core::mode_word(pairs.mode)));
    set_item(result, "auto_switch", to_py(pairs.auto_switch));
    set_item(result, "static_pair", pairs.mode == tessaro::core::Mode::static_pair
                                        ? owned(Py_BuildValue("(ii)", pairs.static_pair[0], pairs.static_pair[1]))
                                        : pyapi::none());
    return result;
}

// Same order as the names unpacked in simulate. Only the first six may be given by position; from
// `mode` on they are keyword only, so new options can be added without changing existing calls.
constexpr std::array<const char*, 13> simulate_parameters{
    "base_unit", "balance", "goal", "loss_limit", "table_max", "progression", "mode",
    "auto_switch", "static_pair", "runs", "seed", "threads", "wheel"};

PyObject* simulate(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [base_unit, balance, goal, loss_limit, table_max, progression, mode, auto_switch, static_pair,
                    runs_object, seed_object, threads_object, wheel] =
            pyapi::bind_arguments("simulate", simulate_parameters, args, nargsf, kwnames,
                                  tessaro::odds::amounts_then_options);
        // The arguments are read in this order, all before any play starts, so with several bad
        // ones the first read decides which error the caller gets.
        const RunSettings s =
            tessaro::odds::settings_from({base_unit, balance, goal, loss_limit, table_max, progression, wheel});
        const tessaro::core::PairRules pairs = tessaro::odds::pair_rules(mode, auto_switch, static_pair);
        // At least one run is required because the mean of the spins below divides by the number
        // of runs.
        const std::uint64_t runs = runs_object == nullptr ? 100000
                                   : tessaro::odds::whole_number(runs_object, "runs", 1, most_runs,
                                                                 "at least 1 and at most 2**40");
        // Not given and None both draw a seed from the operating system. The result carries the
        // seed used either way, so a caller who gave none can still learn it.
        const std::uint64_t seed = seed_object == nullptr || seed_object == Py_None
                                       ? pyapi::seed_from_operating_system<std::uint64_t>()
                                       : tessaro::odds::whole_number(seed_object, "seed", 0, UINT64_MAX,
                                                                     "None or a whole number from 0 to 2**64 - 1");
        const unsigned threads = tessaro::odds::threads_from(threads_object);

        // Built from values already converted to C++, so the play below needs nothing from the
        // interpreter. The callback given to play_in_chunks lets a long run notice a signal such
        // as Ctrl-C.
        const tessaro::core::LiveMonteCarlo simulation(s, pairs);
        tessaro::core::LiveMonteCarloTally tally;
        without_lock([&](pyapi::ReleasedGil& released) {
            tally = tessaro::core::play_in_chunks(simulation, runs, seed, threads,
                                                  [&] { return released.signal_raised(); });
        });

        Ref result = owned(PyDict_New());
        set_item(result, "runs", to_py(tally.runs));
        set_item(result, "seed", to_py(seed));
        // These keys are the ones exact_odds uses, but here they hold numbers of runs, not
        // probabilities. The same goes for the labels and recorded_as below.
        for (std::size_t i = 0; i < tessaro::core::stop_reason_count; ++i) {
            set_item(result, tessaro::core::stop_reason_keys[i], to_py(tally.by_reason[i]));
        }
        set_item(result, "labels", tessaro::odds::labels_dict(tally.by_outcome));
        set_item(result, "recorded_as", tessaro::odds::recorded_as_dict(tally.recorded_as));
        const auto goals = tally.by_reason[static_cast<std::size_t>(tessaro::core::StopReason::goal)];
        // The Wilson interval stays within 0 and 1 and keeps a width even when no run or every run
        // reached the goal, where the plain normal interval shrinks to a point.
        const auto [low, high] = tessaro::core::wilson_interval(goals, tally.runs);
        set_item(result, "goal_interval", owned(Py_BuildValue("(dd)", low, high)));
        set_item(result, "mean_final_balance", to_py(tally.mean_final_balance()));
        // Both sides are cast before dividing, since whole-number division would drop the
        // fraction: 7 spins over 2 runs is 3.5, not 3. At most 2**40 runs fit a double exactly.
        set_item(result, "mean_spins", to_py(static_cast<double>(tally.spins_sum) / static_cast<double>(tally.runs)));
        set_item(result, "mean_staked", to_py(tally.mean_staked()));
        set_item(result, "final_balance_sd", to_py(tally.final_balance_sd()));
        // The three amount histograms are keyed in cents and divided by 100 on the way out; the
        // spins pass a scale of 1 and keep whole keys.
        set_item(result, "final_balance", sorted_pairs(tally.final_cents, 100.0));
        set_item(result, "worst_drawdown", sorted_pairs(tally.drawdown_cents, 100.0));
        set_item(result, "lowest_balance", sorted_pairs(tally.lowest_cents, 100.0));
        set_item(result, "spins", sorted_pairs(tally.spins, 1.0));
        return pair_rules_result(result, pairs);
    });
}

// METH_FASTCALL with METH_KEYWORDS must match the four-parameter signature of these functions: an
// argument array, its count and a tuple of keyword names. method_cast is needed because the
// table's field has the two-parameter type. The all-null entry marks the end for the interpreter.
PyMethodDef methods[] = {
    {"exact_odds", pyapi::method_cast(exact_odds), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::exact_odds},
    {"exact_odds_many", pyapi::method_cast(tessaro::odds::exact_odds_many), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::exact_odds_many},
    {"simulate", pyapi::method_cast(simulate), METH_FASTCALL | METH_KEYWORDS, tessaro::odds::docstrings::simulate},
    {"best_base_unit", pyapi::method_cast(best_base_unit), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::best_base_unit},
    {"best_possible", pyapi::method_cast(tessaro::odds::best_possible), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::best_possible},
    {"best_progression", pyapi::method_cast(tessaro::odds::best_progression), METH_FASTCALL | METH_KEYWORDS,
     tessaro::odds::docstrings::best_progression},
    {nullptr, nullptr, 0, nullptr},
};

// Beside the caps, the constants that callers would otherwise copy: the
// default ladder, the bound on amounts, the ways a run stops (the keys of the
// results) and the labels the host records.
int exec_module(PyObject* module) {
    // The interpreter runs this once for each module object it creates, so the constants are bound
    // to the `module` passed in and not kept in statics.
    return pyapi::entry_point_status([module] {
        pyapi::watch_for_exit();
        // The cap is held as a double; the cast makes it an int in Python instead of a float.
        pyapi::bind(module, "STATE_CAP", to_py(static_cast<long long>(tessaro::core::default_state_cap)));
        pyapi::bind(module, "DISTRIBUTION_BUDGET",
                    to_py(static_cast<long long>(tessaro::core::default_distribution_budget)));
        pyapi::bind(module, "PROGRESSION_CAP", to_py(tessaro::odds::most_items));
        pyapi::bind(module, "DEFAULT_PROGRESSION", tuple_of(tessaro::core::default_progression));
        pyapi::bind(module, "LARGEST_AMOUNT", to_py(tessaro::core::largest_amount));
        // Taken from the same array that names the result keys, so a caller can loop over STOPS to
        // look up each way of stopping.
        pyapi::bind(module, "STOPS", tuple_of(tessaro::core::stop_reason_keys));
        pyapi::bind(module, "LABELS", tuple_of(tessaro::core::outcome_labels));
    });
}

// The second slot declares that the module may be loaded in several interpreters, each with its
// own lock. To keep that true, no Python object may be stored in a static and shared between them.
// The zero entry ends the list.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

// Not const and static for the life of the process: the interpreter writes to the definition, and
// each module made from it keeps pointing to it and its tables.
PyModuleDef definition = pyapi::module_definition(
    "tessaro_odds",
    "The honest odds of the Tessaro Dozens live run on a fair single-zero or double-zero wheel.",
    methods, slots);

}  // namespace

// Returns the definition, not a finished module: the interpreter creates the module from it and
// then runs exec_module through its slot. The name must stay PyInit_ followed by the module's
// name, or the import cannot find it.
PyMODINIT_FUNC PyInit_tessaro_odds() { return PyModuleDef_Init(&definition); }
