// What the module's functions share: the amounts and options read as
// exact_odds reads them, the threads of the long work, and exact_odds's own
// three steps, which exact_odds and exact_odds_many both take:
//   1. read_exact_odds   the arguments of one call, with the interpreter lock;
//   2. the solve         without it (solve_exact_odds for one call,
//                        core::exact_odds_many for many);
//   3. exact_odds_dict   the result, with the lock again.
#pragma once

#include "core/exact/batch.hpp"
#include "core/rules/live_rules.hpp"
#include "odds/arguments.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/ref.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <string>

namespace tessaro::odds {

// Every function here takes the amounts and the progression by position or
// keyword, its options by keyword only.
inline constexpr pyapi::Layout amounts_then_options{.required = 4, .positional = 6};

// max_states, STATE_CAP when not given.
double state_cap_from(PyObject* max_states);

// The workers of a long call: `threads` 0 (or not given) is one a core.
unsigned threads_from(PyObject* threads);

// Step 1: the arguments of exact_odds(...) as the core solves them.
core::ExactSolve read_exact_odds(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// Step 2 for one call: the solve with the lock released, Ctrl-C honoured; a
// refusal raises ValueError, its message after `context`.
core::ExactOdds solve_exact_odds(const core::ExactSolve& solve, const std::string& context = {});

// How many keys exact_odds's dict has (exact_call.cpp names them).
inline constexpr std::size_t exact_odds_key_count = 16;

// A dict label -> value of each outcome the host records, in their order.
template <class Value>
pyapi::Ref labels_dict(const std::array<Value, core::outcome_count>& by_outcome) {
    pyapi::Ref labels = pyapi::owned(PyDict_New());
    for (std::size_t i = 0; i < by_outcome.size(); ++i) {
        pyapi::check(PyDict_SetItemString(labels.get(), core::outcome_labels[i], pyapi::to_py(by_outcome[i]).get()));
    }
    return labels;
}

// For each way of stopping that occurred, the labels the host recorded for
// it with their value (runs or probability): {way: {label: value}}, only
// the labels that occurred.
template <class Value>
pyapi::Ref recorded_as_dict(
    const std::array<std::array<Value, core::outcome_count>, core::stop_reason_count>& recorded) {
    pyapi::Ref ways = pyapi::owned(PyDict_New());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        pyapi::Ref labels = pyapi::owned(PyDict_New());
        for (std::size_t j = 0; j < recorded[i].size(); ++j) {
            if (recorded[i][j] > 0) {
                pyapi::check(PyDict_SetItemString(labels.get(), core::outcome_labels[j], pyapi::to_py(recorded[i][j]).get()));
            }
        }
        if (PyDict_GET_SIZE(labels.get()) > 0) {
            pyapi::check(PyDict_SetItemString(ways.get(), core::stop_reason_keys[i], labels.get()));
        }
    }
    return ways;
}

// Which keys of the dict a caller keeps: all of them, or those `keys` (an
// iterable of key names, any order) names; TypeError for what is no
// iterable of texts, ValueError for a name exact_odds does not return.
class ExactOddsKeys {
public:
    static ExactOddsKeys all() {
        ExactOddsKeys keys;
        keys.kept_.set();
        return keys;
    }
    static ExactOddsKeys from(PyObject* keys);  // None or null: all

    bool keeps(std::size_t key) const { return kept_.test(key); }
    // Whether the solve's two distributions, or its final balances, are wanted at all.
    bool keeps_distributions() const;
    bool keeps_final_balance() const;

private:
    std::bitset<exact_odds_key_count> kept_;
};

// Step 3: the dict of exact_odds, only the keys kept.
pyapi::Ref exact_odds_dict(const core::ExactOdds& odds, const ExactOddsKeys& keys);

}  // namespace tessaro::odds
