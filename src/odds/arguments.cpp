// The odds module's readers of argument values, one Python value each into
// what the core plays with, every error naming the argument it reads.
// module.cpp binds the call's arguments; these read them with the runtime's
// own conversions (float(), operator.index, iteration) so that any number
// type and any ordered iterable a user passes is read as Python reads it.
#include "odds/arguments.hpp"

#include "core/rules/run_options.hpp"
#include "pyapi/call.hpp"

#include <cmath>
#include <limits>
#include <span>

namespace tessaro::odds {
namespace {

using pyapi::Ref;
using pyapi::owned;

const char* type_name(PyObject* x) { return Py_TYPE(x)->tp_name; }

// A set or a dict has no order that stands for a sequence of bets, so its entries cannot be read
// as one. The built-in types are tested first, which spares the import in the common case. The
// values view needs its own test, because it is neither a Set nor a Mapping to collections.abc and
// would slip past the loop below.
bool has_no_fixed_order(PyObject* x) {
    if (PyAnySet_Check(x) || PyDict_Check(x) || PyDictKeys_Check(x) || PyDictValues_Check(x) ||
        PyDictItems_Check(x)) {
        return true;
    }
    Ref abc = pyapi::import("collections.abc");
    for (const char* kind : {"Set", "Mapping"}) {
        if (pyapi::check(PyObject_IsInstance(x, pyapi::attr(abc, kind).get())) == 1) return true;
    }
    return false;
}

[[noreturn]] void too_many(const char* name) {
    pyapi::raise(PyExc_ValueError, "%s holds more than %zu entries", name, most_items);
}

// str(x).strip().lower(), as the live run folds its settings.
Ref folded_text(PyObject* x) {
    return pyapi::call_method(pyapi::call_method(owned(PyObject_Str(x)), "strip"), "lower");
}

// The match is exact, so callers fold case and spaces beforehand. The result points into `words`
// rather than into `text`, and so outlives the Python string; null means no word matched.
const char* matching_word(const Ref& text, std::span<const char* const> words) {
    for (const char* word : words) {
        if (PyUnicode_CompareWithASCIIString(text.get(), word) == 0) return word;
    }
    return nullptr;
}

// A missing flag counts as on. Numbers and text are looked up by their folded text, so " Yes " is
// looked up as "yes" and 1.0 as "1.0", not "1". A value of another type, None included, counts as
// on.
bool live_run_flag(PyObject* flag) {
    if (flag == nullptr) return true;
    // This comes before the number test because bool is a subclass of int.
    if (PyBool_Check(flag)) return flag == Py_True;
    if (PyLong_Check(flag) || PyFloat_Check(flag) || PyUnicode_Check(flag)) {
        return matching_word(folded_text(flag), core::true_words) != nullptr;
    }
    return true;
}

// int(x); a whole number beyond 64 bits is no dozen either.
long long whole_or_no_dozen(PyObject* x) {
    Ref n = owned(PyNumber_Long(x));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
    return overflow != 0 ? 0 : value;
}

core::Pair live_run_pair(PyObject* pair) {
    if (pair == nullptr || pair == Py_None) return core::default_pair;
    // The second callable supplies the default pair when reading the entries raises, so a bad
    // static_pair does not stop the call.
    return pyapi::except_exception(
        [&] {
            // A lone value becomes a tuple of one, so the text "13" is converted whole to 13 and
            // not iterated as "1" and "3". Entries go through int(), so (1.9, "3") reads as 1 and
            // 3.
            Ref items = PyList_Check(pair) || PyTuple_Check(pair) ? Ref::new_reference(pair)
                                                                  : owned(PyTuple_Pack(1, pair));
            std::vector<long long> values;
            pyapi::for_each(items, [&](Ref v) { values.push_back(whole_or_no_dozen(v.get())); });
            return core::static_pair_from(std::span<const long long>(values));
        },
        [] { return core::default_pair; });
}

// float(x) of any real number; one beyond the range of doubles is the
// infinity of its sign. `type_error()` raises for what is no number.
template <class TypeError>
double real_number(PyObject* x, TypeError&& type_error) {
    const double value = PyFloat_AsDouble(x);
    // -1.0 is both a real amount and the error mark of PyFloat_AsDouble, so an error is looked for
    // when the value is exactly that.
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        // No double exists to take the sign from, so x itself is compared with 0: 10**400 gives
        // infinity and -10**400 minus infinity. The pending error had to be cleared first, since
        // Python code may run in the comparison.
        const bool negative = pyapi::check(PyObject_RichCompareBool(x, pyapi::to_py(0).get(), Py_LT)) == 1;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
    PyErr_Clear();
    type_error();
    pyapi::throw_error();  // not reached: type_error raises
}

// operator.index(x), with a TypeError naming the argument.
Ref index_of(PyObject* x, const char* name) {
    PyObject* index = PyNumber_Index(x);
    if (index != nullptr) return Ref::steal(index);
    // An error other than TypeError comes from the value's own __index__ and is passed on
    // unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
    PyErr_Clear();
    pyapi::raise(PyExc_TypeError, "%s must be a whole number, not %.100s", name, type_name(x));
}

}  // namespace

double amount(PyObject* x, const char* name) {
    return real_number(x, [&] {
        pyapi::raise(PyExc_TypeError, "%s must be a real number, not %.100s", name, type_name(x));
    });
}

void for_each_ordered(PyObject* items, const char* name, const std::function<void(Ref, std::size_t)>& body) {
    // These types are iterable, and bytes even yield integers, so without this test b"\x01\x02"
    // would be read as the numbers 1 and 2.
    if (PyUnicode_Check(items) || PyBytes_Check(items) || PyByteArray_Check(items) || PyMemoryView_Check(items)) {
        pyapi::raise(PyExc_TypeError, "%s must be a list, a tuple or another ordered iterable of numbers, not %.100s",
                     name, type_name(items));
    }
    if (has_no_fixed_order(items)) {
        pyapi::raise(PyExc_TypeError, "%s must be in a fixed order (a list or a tuple), not %.100s", name,
                     type_name(items));
    }
    // The null result is handled here by hand so that the TypeError can be replaced by one naming
    // the argument.
    PyObject* iterator = PyObject_GetIter(items);
    if (iterator == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
        PyErr_Clear();
        pyapi::raise(PyExc_TypeError, "%s must be an iterable of numbers, not %.100s", name, type_name(items));
    }
    Ref owned_iterator = Ref::steal(iterator);
    // The length of a list or tuple is known, so one that is too long is refused before `body`
    // sees an entry. Other iterables are counted as they are read.
    if (PyList_Check(items) || PyTuple_Check(items)) {
        if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items)) > most_items) too_many(name);
    }
    std::size_t position = 0;
    pyapi::for_each(owned_iterator, [&](Ref item) {
        // The count is raised first, so `body` gets positions from 1 up, and entry most_items + 1
        // is refused before it is handled. This also ends an endless generator.
        if (++position > most_items) too_many(name);
        // An iterator written in C runs no handlers itself; looking costs a few nanoseconds.
        pyapi::check(PyErr_CheckSignals());
        body(std::move(item), position);
    });
}

std::vector<double> multipliers(PyObject* progression) {
    std::vector<double> values;
    for_each_ordered(progression, "progression", [&](Ref item, std::size_t position) {
        values.push_back(real_number(item.get(), [&] {
            pyapi::raise(PyExc_TypeError, "progression entry %zu is %.100s, not a number", position,
                         type_name(item.get()));
        }));
    });
    return values;
}

std::uint64_t whole_number(PyObject* x, const char* name, std::uint64_t low, std::uint64_t high,
                           const char* range_text) {
    Ref n = index_of(x, name);
    // A negative number and one above 2**64 - 1 both fail here with OverflowError, which is
    // reported below as out of range, with the same message as a value outside low to high.
    const unsigned long long value = PyLong_AsUnsignedLongLong(n.get());
    if (PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) pyapi::throw_error();
        PyErr_Clear();
        pyapi::raise(PyExc_ValueError, "%s must be %s", name, range_text);
    }
    if (value < low || value > high) pyapi::raise(PyExc_ValueError, "%s must be %s", name, range_text);
    return value;
}

double whole_limit(PyObject* x, const char* name) {
    Ref n = index_of(x, name);
    // The comparison is made on the Python integer, so it is exact at any size. It also removes
    // huge negative numbers, which is why an overflow further down can mean positive infinity
    // alone.
    if (pyapi::check(PyObject_RichCompareBool(n.get(), pyapi::to_py(1).get(), Py_LT)) == 1) {
        pyapi::raise(PyExc_ValueError, "%s must be a whole number of at least 1", name);
    }
    const double value = PyLong_AsDouble(n.get());
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) pyapi::throw_error();
    PyErr_Clear();
    return std::numeric_limits<double>::infinity();
}

core::PairRules pair_rules(PyObject* mode, PyObject* auto_switch, PyObject* static_pair) {
    core::PairRules rules;  // hot, auto-switch on, the default pair
    if (mode != nullptr) {
        const char* word = matching_word(folded_text(mode), core::mode_words);
        if (word == nullptr) return rules;  // the live run plays hot whatever the flag says
        // The dereference relies on mode_named knowing each entry of mode_words; a word added to
        // one must be added to the other.
        rules.mode = *core::mode_named(word);
    }
    // Each setting is read just in the mode that uses it. In another mode the argument is not
    // looked at, and the rules keep their default.
    if (rules.mode == core::Mode::hot) rules.auto_switch = live_run_flag(auto_switch);
    if (rules.mode == core::Mode::static_pair) rules.static_pair = live_run_pair(static_pair);
    return rules;
}

core::Wheel wheel_from(PyObject* value) {
    if (!PyUnicode_Check(value)) {
        pyapi::raise(PyExc_TypeError, "wheel must be a str, not %.100s", Py_TYPE(value)->tp_name);
    }
    // The names are compared as they stand, without the folding that `mode` gets, so "Single-Zero"
    // is refused.
    if (PyUnicode_CompareWithASCIIString(value, "single-zero") == 0) return core::Wheel::single_zero;
    if (PyUnicode_CompareWithASCIIString(value, "double-zero") == 0) return core::Wheel::double_zero;
    pyapi::raise(PyExc_ValueError, "wheel must be 'single-zero' or 'double-zero', not %R", value);
}

}  // namespace tessaro::odds
