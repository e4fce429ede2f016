// tessaro_odds.exact_odds_many: many exact_odds calls in one, solved on
// worker threads without the interpreter lock (core/exact/batch.hpp). Each
// entry takes exact_odds's own steps (exact_call.hpp): read with the lock,
// solved, turned into its dict with the lock again; what would have raised
// ValueError, TypeError or OverflowError is kept as the exception object at
// the entry's place instead.
#include "odds/exact_odds_many.hpp"

#include "core/exact/batch.hpp"
#include "odds/exact_call.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tessaro::odds {

namespace {

using pyapi::owned;
using pyapi::Ref;

// The errors a single call raises that the batch hands back instead.
bool returned_as_object() {
    return PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_TypeError) ||
           PyErr_ExceptionMatches(PyExc_OverflowError);
}

// `exact_odds(**entry)`'s keyword arguments, with the runtime's errors for
// an entry that is no mapping and for keys that are no texts.
Ref keyword_arguments(PyObject* entry) {
    Ref keywords = owned(PyDict_New());
    if (PyDict_Merge(keywords.get(), entry, 1) < 0) {
        // As the runtime words a failed `**`: looking up `keys` says the
        // entry is no mapping, and a KeyError from reading an item names
        // its key.
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            pyapi::raise(PyExc_TypeError, "tessaro_odds.exact_odds() argument after ** must be a mapping, not %.200s",
                         Py_TYPE(entry)->tp_name);
        }
        if (PyErr_ExceptionMatches(PyExc_KeyError)) {
            Ref error = Ref::steal(PyErr_GetRaisedException());
            Ref arguments = owned(PyObject_GetAttrString(error.get(), "args"));
            if (PyTuple_Check(arguments.get()) && PyTuple_GET_SIZE(arguments.get()) == 1) {
                PyObject* key = PyTuple_GET_ITEM(arguments.get(), 0);
                if (!PyUnicode_Check(key)) pyapi::raise(PyExc_TypeError, "tessaro_odds.exact_odds() keywords must be strings");
                pyapi::raise(PyExc_TypeError, "tessaro_odds.exact_odds() got multiple values for keyword argument '%S'",
                             key);
            }
            PyErr_SetRaisedException(error.release());
        }
        pyapi::throw_error();
    }
    return keywords;
}

// One entry read as exact_odds reads its arguments.
core::ExactSolve read_entry(PyObject* entry) {
    Ref keywords = keyword_arguments(entry);
    const Py_ssize_t count = PyDict_GET_SIZE(keywords.get());
    Ref names = owned(PyTuple_New(count));
    std::vector<PyObject*> values;
    values.reserve(static_cast<std::size_t>(count));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;  // both borrowed from `keywords`, which outlives the read
    for (Py_ssize_t i = 0; PyDict_Next(keywords.get(), &position, &key, &value); ++i) {
        if (!PyUnicode_Check(key)) pyapi::raise(PyExc_TypeError, "keywords must be strings");
        PyTuple_SET_ITEM(names.get(), i, Py_NewRef(key));
        values.push_back(value);
    }
    return read_exact_odds(values.data(), 0, names.get());
}

// A single mapping, a text or bytes would be taken apart into entries that
// make no sense; refused as a whole.
void check_entries(PyObject* settings) {
    bool whole = PyUnicode_Check(settings) || PyBytes_Check(settings) || PyDict_Check(settings);
    if (!whole) {
        Ref abc = pyapi::import("collections.abc");
        whole = pyapi::check(PyObject_IsInstance(settings, pyapi::attr(abc, "Mapping").get())) == 1;
    }
    if (whole) {
        pyapi::raise(PyExc_TypeError,
                     "settings must be an iterable of mappings, one per solve (a list of dicts), not %.100s",
                     Py_TYPE(settings)->tp_name);
    }
}

constexpr std::array<const char*, 3> parameters{"settings", "threads", "keys"};

}  // namespace

PyObject* exact_odds_many(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [settings, threads_object, keys_object] = pyapi::bind_arguments(
            "exact_odds_many", parameters, args, nargsf, kwnames, pyapi::Layout{.required = 1, .positional = 1});
        const unsigned threads = threads_from(threads_object);
        const ExactOddsKeys keys = ExactOddsKeys::from(keys_object);
        check_entries(settings);
        Ref iterator = pyapi::iterator_of(settings, "settings must be an iterable of mappings, not %.100s");

        // Each entry: its error, or its place among the solves.
        std::vector<std::variant<Ref, std::size_t>> entries;
        std::vector<core::ExactSolve> solves;
        pyapi::for_each(iterator, [&](Ref entry) {
            pyapi::check(PyErr_CheckSignals());
            try {
                core::ExactSolve solve = read_entry(entry.get());
                // The other keys are the same without the distributions.
                solve.options.distributions = solve.options.distributions && keys.keeps_distributions();
                entries.emplace_back(solves.size());
                solves.push_back(std::move(solve));
            } catch (const pyapi::PythonError&) {
                if (!returned_as_object()) throw;
                entries.emplace_back(Ref::steal(PyErr_GetRaisedException()));
            }
        });

        // Each answer is turned into its dict as soon as its solve ends, while
        // the calling thread waits for the others anyway: only the last
        // solves' dicts are left for after them.
        Ref results = owned(PyList_New(static_cast<Py_ssize_t>(entries.size())));
        std::vector<core::ExactAnswer> answers(solves.size());
        const auto finished = std::make_unique<std::atomic<bool>[]>(solves.size());
        std::vector<Ref> dicts(solves.size());
        const auto take_up_finished = [&](bool check_signals) {
            for (std::size_t i = 0; i < answers.size(); ++i) {
                if (dicts[i] || !finished[i].load(std::memory_order_acquire)) continue;
                if (check_signals) pyapi::check(PyErr_CheckSignals());
                core::ExactAnswer& answer = answers[i];
                dicts[i] = answer.odds ? exact_odds_dict(*answer.odds, keys)
                                       : owned(PyObject_CallOneArg(PyExc_ValueError, pyapi::to_py(answer.refusal).get()));
                answer = {};  // what was converted need not be held twice
            }
        };
        without_lock([&](pyapi::ReleasedGil& released) {
            core::exact_odds_many_into(
                solves, std::span<core::ExactAnswer>(answers), threads,
                [&] {
                    return released.with_lock([&] {
                        take_up_finished(false);
                        return PyErr_CheckSignals() != 0;
                    });
                },
                [&keys](std::size_t, core::ExactOdds& odds) {
                    if (!keys.keeps_final_balance()) odds.final_balance = {};
                },
                [&finished](std::size_t i) { finished[i].store(true, std::memory_order_release); });
        });
        take_up_finished(true);

        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Ref* error = std::get_if<Ref>(&entries[i]);
            Ref result = error ? *error : std::move(dicts[std::get<std::size_t>(entries[i])]);
            PyList_SET_ITEM(results.get(), static_cast<Py_ssize_t>(i), result.release());
        }
        return results;
    });
}

}  // namespace tessaro::odds
