// tessaro_odds.best_progression: the search of core/progression_search/
// with the interpreter lock released. This file reads the arguments as
// exact_odds reads its own and builds the result.
#include "odds/best_progression.hpp"

#include "core/progression_search/search.hpp"
#include "odds/arguments.hpp"
#include "odds/exact_call.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"

#include <array>
#include <cstddef>

namespace tessaro::odds {

namespace {

using pyapi::owned;
using pyapi::Ref;
using pyapi::set_item;
using pyapi::to_py;

// The names stand in the same order as the structured binding in best_progression, which takes the
// bound values by position. The two lists must be changed together, or an argument would be read
// under another's name.
constexpr std::array<const char*, 11> parameters{"base_unit", "balance", "goal",    "loss_limit",
                                                 "table_max", "max_length", "largest", "wheel",
                                                 "threads",   "max_states", "budget"};

// {"progression": ..., "goal": ..., "mean_final_balance": ...}
Ref solved_dict(const core::SolvedProgression& s) {
    Ref dict = owned(PyDict_New());
    set_item(dict, "progression", pyapi::tuple_of(s.progression));
    set_item(dict, "goal", to_py(s.goal));
    set_item(dict, "mean_final_balance", to_py(s.mean_final_balance));
    return dict;
}

}  // namespace

PyObject* best_progression(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        // base_unit, balance, goal and loss_limit are required, and table_max is the last that may
        // be given by position. The six after it are keyword-only.
        const auto [base_unit, balance, goal, loss_limit, table_max, max_length, largest, wheel, threads, max_states,
                    budget] = pyapi::bind_arguments("best_progression", parameters, args, nargsf, kwnames,
                                                    pyapi::Layout{.required = 4, .positional = 5});
        // One slot is null because this function has no argument for it.
        const core::RunSettings settings = settings_from({base_unit, balance, goal, loss_limit, table_max, nullptr, wheel});
        core::ProgressionSearchOptions options;
        // An option left out keeps the default of ProgressionSearchOptions. The range texts are
        // plain words beside the constants, so a changed bound needs its text changed too;
        // max_length=0 raises "max_length must be a whole number from 1 to 60".
        if (max_length != nullptr) {
            options.max_length = whole_number(max_length, "max_length", 1, core::longest_progression,
                                              "a whole number from 1 to 60");
        }
        if (largest != nullptr) {
            options.largest = static_cast<core::Multiplier>(
                whole_number(largest, "largest", 1, core::largest_multiplier, "a whole number from 1 to 1000000"));
        }
        options.threads = threads_from(threads);
        options.state_cap = state_cap_from(max_states);
        if (budget != nullptr) {
            options.budget = whole_number(budget, "budget", 1, core::most_progression_budget,
                                          "a whole number of solves from 1 to 2000000");
        }

        core::ProgressionSearchResult found;
        // The search gets a callback that asks whether a signal was raised, so Ctrl-C can end it.
        // Nothing inside the block builds a Python object.
        without_lock([&](pyapi::ReleasedGil& released) {
            found = core::best_progression(settings, options, [&] { return released.signal_raised(); });
        });

        // The best progression's three entries lie at the top level of the result. 'default' and
        // the entries of 'front' are dicts of their own with the same three keys.
        Ref result = solved_dict(found.best);
        // A missing value becomes None, so the result has the same keys after every search.
        set_item(result, "default", found.default_ladder ? solved_dict(*found.default_ladder) : pyapi::none());
        set_item(result, "best_possible", found.best_possible ? to_py(*found.best_possible) : pyapi::none());
        set_item(result, "chip", to_py(found.chip));
        Ref front = owned(PyList_New(static_cast<Py_ssize_t>(found.front.size())));
        for (std::size_t i = 0; i < found.front.size(); ++i) {
            // PyList_SET_ITEM takes over the reference, hence release(). The list was created with
            // its full length and empty slots, so each slot must be filled before Python code sees
            // it.
            PyList_SET_ITEM(front.get(), static_cast<Py_ssize_t>(i), solved_dict(found.front[i]).release());
        }
        set_item(result, "front", front);
        set_item(result, "evaluated", to_py(found.evaluated));
        set_item(result, "exhaustive", to_py(found.exhaustive));
        set_item(result, "local_searches", to_py(found.local_searches));
        set_item(result, "local_searches_at_best", to_py(found.local_searches_at_best));
        return result;
    });
}

}  // namespace tessaro::odds
