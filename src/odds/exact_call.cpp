// The reading shared by the module's functions, and exact_odds's three
// steps (see exact_call.hpp).
#include "odds/exact_call.hpp"

#include "core/exact/odds.hpp"
#include "core/parallel/worker_pool.hpp"
#include "odds/arguments.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessaro::odds {

namespace {

using pyapi::owned;
using pyapi::Ref;
using pyapi::to_py;

// The message in threads_from spells this bound out as 1024, so the two change together. It limits
// only what a caller asks for, not the core count used in place of 0.
constexpr unsigned most_threads = 1024;

// The order is that of the names unpacked in read_exact_odds. The first six may come by position,
// so reordering them changes what a positional call means.
constexpr std::array<const char*, 9> exact_odds_parameters{
    "base_unit", "balance", "goal", "loss_limit", "table_max", "progression", "max_states", "wheel", "distributions"};

// A distribution as a dict, value -> probability, in ascending order.
template <class Value>
Ref probability_dict(const std::vector<std::pair<Value, double>>& distribution) {
    Ref dict = owned(PyDict_New());
    // A dict keeps insertion order, so the ascending order of the vector is what the caller sees.
    // PyDict_SetItem takes its own references, so both temporaries may end with the statement.
    for (const auto& [value, p] : distribution) pyapi::check(PyDict_SetItem(dict.get(), to_py(value).get(), to_py(p).get()));
    return dict;
}

template <class Value>
Ref probability_dict_or_none(const std::optional<std::vector<std::pair<Value, double>>>& distribution) {
    // None says the distribution was not worked out, which an empty dict would not.
    return distribution ? probability_dict(*distribution) : pyapi::none();
}

Ref balance_list(const std::vector<std::pair<double, double>>& finals) {
    Ref list = owned(PyList_New(static_cast<Py_ssize_t>(finals.size())));
    for (std::size_t i = 0; i < finals.size(); ++i) {
        const auto& [balance, p] = finals[i];
        // PyList_SET_ITEM takes over the reference, hence release(); without it the pair would be
        // given up twice. The list was created at its full length, so each slot is filled exactly
        // once.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), owned(Py_BuildValue("(dd)", balance, p)).release());
    }
    return list;
}

// The distributions left out because their work or memory would pass the budget.
Ref over_budget(const core::ExactOdds& odds) {
    // Holds pointers to string literals, so nothing needs copying. With only the spins over budget
    // the result is ("spins",); with neither, an empty tuple.
    std::vector<const char*> names;
    if (odds.spins_over_budget) names.push_back("spins");
    if (odds.lowest_balance_over_budget) names.push_back("lowest_balance");
    return pyapi::tuple_of(names);
}

// The reason is a template argument, not a parameter, so that each instance is a plain function
// that fits KeyOfOdds::value.
template <core::StopReason reason>
Ref chance_of(const core::ExactOdds& odds) {
    return to_py(odds.by_reason[static_cast<std::size_t>(reason)]);
}

// Each key of the dict with what it holds, in the dict's order.
struct KeyOfOdds {
    const char* name;
    Ref (*value)(const core::ExactOdds&);
};
// A key's index here is also its bit in ExactOddsKeys. A table shorter than exact_odds_key_count
// would still compile, its tail filled with null names and functions that key_index and
// exact_odds_dict would then use, so the count and the table change together.
constexpr std::array<KeyOfOdds, exact_odds_key_count> keys_of_odds{{
    {core::stop_reason_keys[0], chance_of<core::StopReason::goal>},
    {core::stop_reason_keys[1], chance_of<core::StopReason::loss_limit_stop>},
    {core::stop_reason_keys[2], chance_of<core::StopReason::table_max_stop>},
    {core::stop_reason_keys[3], chance_of<core::StopReason::lost>},
    {"labels", [](const core::ExactOdds& o) { return labels_dict(o.by_outcome); }},
    {"recorded_as", [](const core::ExactOdds& o) { return recorded_as_dict(o.recorded_as); }},
    {"mean_final_balance", [](const core::ExactOdds& o) { return to_py(o.mean_final_balance); }},
    {"mean_spins", [](const core::ExactOdds& o) { return to_py(o.mean_spins); }},
    {"mean_staked", [](const core::ExactOdds& o) { return to_py(o.mean_staked); }},
    {"final_balance_sd", [](const core::ExactOdds& o) { return to_py(o.final_balance_sd); }},
    {"mean_final_balance_missed",
     [](const core::ExactOdds& o) {
         return o.mean_final_balance_missed ? to_py(*o.mean_final_balance_missed) : pyapi::none();
     }},
    {"spins", [](const core::ExactOdds& o) { return probability_dict_or_none(o.spins); }},
    {"lowest_balance", [](const core::ExactOdds& o) { return probability_dict_or_none(o.lowest_balance); }},
    {"distributions_over_budget", over_budget},
    {"states", [](const core::ExactOdds& o) { return to_py(o.states); }},
    {"final_balance", [](const core::ExactOdds& o) { return balance_list(o.final_balance); }},
}};
static_assert(core::stop_reason_count == 4, "a way of stopping for each of the first keys");

// An unknown name gives the table's size, one past the last index, which ExactOddsKeys::from tests
// for before setting a bit.
std::size_t key_index(std::string_view name) {
    for (std::size_t i = 0; i < keys_of_odds.size(); ++i) {
        if (keys_of_odds[i].name == name) return i;
    }
    return keys_of_odds.size();
}

std::string key_list() {
    std::string names;
    for (const KeyOfOdds& key : keys_of_odds) names += (names.empty() ? "'" : ", '") + std::string(key.name) + "'";
    return names;
}

}  // namespace

double state_cap_from(PyObject* max_states) {
    return max_states == nullptr ? core::default_state_cap : whole_limit(max_states, "max_states");
}

unsigned threads_from(PyObject* threads) {
    // Not given and an explicit 0 both end up as 0 here and are resolved together below.
    const auto asked = threads == nullptr ? 0
                                          : static_cast<unsigned>(whole_number(threads, "threads", 0, most_threads,
                                                                               "0 (every core) or a number of threads up to 1024"));
    // hardware_concurrency may return 0 when the count is unknown; max keeps at least one worker.
    return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
}

core::ExactSolve read_exact_odds(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    const auto [base_unit, balance, goal, loss_limit, table_max, progression, max_states, wheel, distributions] =
        pyapi::bind_arguments("exact_odds", exact_odds_parameters, args, nargsf, kwnames, amounts_then_options);
    core::ExactSolve solve;
    // Any object is taken by its truth value. PyObject_IsTrue gives -1 when the object's own test
    // raises, which check must see before the comparison with 0.
    solve.options.distributions = distributions == nullptr || pyapi::check(PyObject_IsTrue(distributions)) != 0;
    solve.settings = settings_from({base_unit, balance, goal, loss_limit, table_max, progression, wheel});
    solve.options.state_cap = state_cap_from(max_states);
    return solve;
}

core::ExactOdds solve_exact_odds(const core::ExactSolve& solve, const std::string& context) {
    core::ExactOdds odds;
    // The solve works on plain C++ values only, since no Python object may be touched while the
    // lock is released. The result leaves through the captured `odds`.
    without_lock(
        [&](pyapi::ReleasedGil& released) {
            odds = core::exact_odds(solve.settings, solve.options, signals_every_poll_interval(released));
        },
        context);
    return odds;
}

ExactOddsKeys ExactOddsKeys::from(PyObject* keys) {
    if (keys == nullptr || keys == Py_None) return all();
    constexpr const char* no_keys = "keys must be None or an iterable of key names, not %.100s";
    // A str is itself an iterable of str, so keys="spins" would otherwise be read as the names
    // 's', 'p', 'i' and so on. Bytes are refused with it.
    if (PyUnicode_Check(keys) || PyBytes_Check(keys)) pyapi::raise(PyExc_TypeError, no_keys, Py_TYPE(keys)->tp_name);
    ExactOddsKeys kept;
    pyapi::for_each(pyapi::iterator_of(keys, no_keys), [&](Ref name) {
        if (!PyUnicode_Check(name.get())) {
            pyapi::raise(PyExc_TypeError, "keys must hold key names (str), not %.100s", Py_TYPE(name.get())->tp_name);
        }
        Py_ssize_t size = 0;
        // The text belongs to `name` and lasts as long as it does. Null means the str has no UTF-8
        // form, such as a lone surrogate. Passing the size on keeps a name with an embedded NUL
        // from matching its first part.
        const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
        if (text == nullptr) pyapi::throw_error();
        const std::size_t index = key_index(std::string_view(text, static_cast<std::size_t>(size)));
        if (index == keys_of_odds.size()) {
            pyapi::raise(PyExc_ValueError, "keys holds %R, which exact_odds does not return; its keys are %s",
                         name.get(), key_list().c_str());
        }
        // A name given twice sets the same bit again, and an empty iterable leaves no bit set,
        // which gives an empty dict.
        kept.kept_.set(index);
    });
    return kept;
}

// The over-budget key counts as well, since its answer depends on the distributions being tried.
// exact_odds_many skips them when this is false.
bool ExactOddsKeys::keeps_distributions() const {
    return keeps(key_index("spins")) || keeps(key_index("lowest_balance")) ||
           keeps(key_index("distributions_over_budget"));
}

bool ExactOddsKeys::keeps_final_balance() const { return keeps(key_index("final_balance")); }

Ref exact_odds_dict(const core::ExactOdds& odds, const ExactOddsKeys& keys) {
    Ref result = owned(PyDict_New());
    // The table sets the order, not the caller: keys ("states", "spins") still give spins first. A
    // key left out is never converted, which spares building its dict or list.
    for (std::size_t i = 0; i < keys_of_odds.size(); ++i) {
        if (keys.keeps(i)) pyapi::check(PyDict_SetItemString(result.get(), keys_of_odds[i].name, keys_of_odds[i].value(odds).get()));
    }
    return result;
}

}  // namespace tessaro::odds
