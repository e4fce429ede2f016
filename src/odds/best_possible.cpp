// tessaro_odds.best_possible: the best goal chance of any system of one bet
// per spin (core/best_play/solver.hpp), solved with the interpreter lock
// released. This file reads the arguments and builds the result.
#include "odds/best_possible.hpp"

#include "core/best_play/solver.hpp"
#include "odds/arguments.hpp"
#include "odds/without_lock.hpp"
#include "pyapi/args.hpp"
#include "pyapi/call.hpp"
#include "pyapi/gil.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace tessaro::odds {

namespace {

using core::bet_shapes;
using core::table_limit_kinds;
using core::table_limit_names;
using pyapi::Ref;
using pyapi::owned;
using pyapi::to_py;

// Any real number (int, float, Fraction, Decimal) as a double; a whole
// number too large for a double counts as an infinity of its sign, which the
// money checks then judge like any other amount.
double amount_from(PyObject* value, const char* name) { return amount(value, name, "a number"); }

// The position found is the index into the array of maxima, so the order of table_limit_names is
// also the order of the result. A key that is no str gives no position, which the caller reports
// as an unknown kind. The comparison reads each name up to its terminating null, so the names must
// be null-terminated.
std::optional<std::size_t> record_position(PyObject* kind) {
    if (!PyUnicode_Check(kind)) return std::nullopt;
    for (std::size_t i = 0; i < table_limit_kinds; ++i) {
        if (PyUnicode_CompareWithASCIIString(kind, table_limit_names[i].data()) == 0) return i;
    }
    return std::nullopt;
}

// One number for every kind, a mapping by kind, or the host's table-limit
// record: a sequence of the seven maxima in its order.
std::array<double, table_limit_kinds> table_max_from(PyObject* value) {
    std::array<double, table_limit_kinds> maxima{};
    if (PyNumber_Check(value)) {
        maxima.fill(amount_from(value, "table_max"));
        return maxima;
    }
    if (PyDict_Check(value) || PyObject_HasAttrString(value, "keys")) {
        // Maxima start at 0, so a kind left out would look like one given as 0. These marks keep
        // the two apart, and the loop after the mapping is read refuses the first kind without a
        // mark.
        std::array<bool, table_limit_kinds> given{};
        Ref items = owned(PyMapping_Items(value));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);
            PyObject* kind = PyTuple_GET_ITEM(item, 0);
            const auto position = record_position(kind);
            if (!position) {
                pyapi::raise(PyExc_ValueError,
                             "table_max has no bet kind %R; the kinds are straight_up, split, street, corner, "
                             "double_street, dozen_or_column and even_chance",
                             kind);
            }
            maxima[*position] = amount_from(PyTuple_GET_ITEM(item, 1), "a table maximum");
            given[*position] = true;
        }
        for (std::size_t i = 0; i < table_limit_kinds; ++i) {
            if (!given[i]) {
                pyapi::raise(PyExc_ValueError, "table_max gives no maximum for '%s'", table_limit_names[i].data());
            }
        }
        return maxima;
    }
    // Text and byte strings are sequences to Python too. Without the exclusions, a bytes object of
    // length 7 would pass as a record of seven maxima made of its byte values.
    if (PySequence_Check(value) && !PyUnicode_Check(value) && !PyBytes_Check(value) && !PyByteArray_Check(value)) {
        Ref record = owned(PySequence_Fast(value, "table_max must be a sequence"));
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(record.get());
        // The record carries no names, and an entry's place alone tells its kind, so a shorter or
        // longer one cannot be matched to the kinds.
        if (size != static_cast<Py_ssize_t>(table_limit_kinds)) {
            pyapi::raise(PyExc_ValueError, "table_max as a table-limit record must hold 7 maxima, not %zd", size);
        }
        for (std::size_t i = 0; i < table_limit_kinds; ++i) {
            maxima[i] = amount_from(PySequence_Fast_GET_ITEM(record.get(), static_cast<Py_ssize_t>(i)),
                                    "a table maximum");
        }
        return maxima;
    }
    pyapi::raise(PyExc_TypeError,
                 "table_max must be a number, a mapping by bet kind or a table-limit record, not %.100s",
                 Py_TYPE(value)->tp_name);
}

// The position here is the index used on `bound` below, so a new or moved parameter means changing
// those indexes as well.
constexpr std::array<const char*, 6> parameters{"balance", "goal", "loss_limit", "chip", "table_max", "wheel"};

}  // namespace

PyObject* best_possible(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments("best_possible", parameters, args, nargsf, kwnames, pyapi::Extra::rejected, 3);
        core::BestPlaySettings settings;
        settings.balance = amount_from(bound[0], "balance");
        settings.goal = amount_from(bound[1], "goal");
        settings.loss_limit = amount_from(bound[2], "loss_limit");
        // The first three arguments are required. These three may be null, and then the field
        // keeps the default that BestPlaySettings gives it.
        if (bound[3] != nullptr) settings.chip = amount_from(bound[3], "chip");
        if (bound[4] != nullptr) settings.table_max = table_max_from(bound[4]);
        if (bound[5] != nullptr) settings.wheel = wheel_from(bound[5]);

        // The settings are checked while the lock is still held, before a solver is built from
        // them.
        refuse(core::best_play_problem(settings));
        core::BestPlay best;
        // The solver is created, run and destroyed inside this block. It works on `settings` and
        // `best`, which hold no Python objects, so Python objects are built again only after the
        // block ends.
        without_lock([&](pyapi::ReleasedGil& released) {
            core::BestPlaySolver solver(settings);
            // The interrupt has to be set before solve() starts, since that call does all the
            // work; it is how a signal such as Ctrl-C can stop a long solve.
            solver.set_interrupt(signals_every_poll_interval(released));
            best = solver.solve();
        });

        // The name objects are made once and shared by all policy entries, which can run to
        // thousands. They are looked up by the number of bet.kind, so bet_shapes must list the
        // kinds in the order of that enum.
        std::array<Ref, bet_shapes.size()> kind_names;
        for (std::size_t k = 0; k < bet_shapes.size(); ++k) kind_names[k] = to_py(bet_shapes[k].name);
        // With a lattice position the tuple is (balance, kind, stake), without one (kind, stake).
        // PyTuple_Pack takes references of its own, so the temporaries may be released when the
        // expression ends.
        const auto pair = [&](const core::ChipBet& bet, std::optional<std::int64_t> at) {
            Ref kind = kind_names[static_cast<std::size_t>(bet.kind)];
            Ref stake = to_py(best.amount(bet.stake));
            return at ? owned(PyTuple_Pack(3, to_py(best.balance_at(*at)).get(), kind.get(), stake.get()))
                      : owned(PyTuple_Pack(2, kind.get(), stake.get()));
        };
        Ref policy = owned(PyList_New(0));
        for (std::int64_t n = 0; n < best.target; ++n) {
            // A balance where no bet is held is left out, so the policy can have fewer entries
            // than 'states' reports. The entries stay in order of their lattice position.
            if (const auto& bet = best.bets[static_cast<std::size_t>(n)]) {
                pyapi::check(PyList_Append(policy.get(), pair(*bet, n).get()));
            }
        }
        const auto first = best.first_bet();
        Ref result = owned(PyDict_New());
        const auto set = [&](const char* key, const Ref& value) {
            pyapi::check(PyDict_SetItemString(result.get(), key, value.get()));
        };
        set("goal", to_py(best.goal));
        set("first_bet", first ? pair(*first, std::nullopt) : pyapi::none());
        set("policy", policy);
        set("fair_bound", to_py(best.fair_bound));
        set("states", to_py(best.target));
        return result;
    });
}

}  // namespace tessaro::odds
