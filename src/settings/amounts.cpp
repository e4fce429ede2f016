// Readers of amounts, ordered lists, whole numbers and the wheel, one Python
// value each into what the core plays with.
#include "settings/amounts.hpp"

#include "pyapi/call.hpp"

#include <limits>

namespace tessaro::settings {
namespace {

using pyapi::Ref;
using pyapi::owned;

const char* type_name(PyObject* x) { return Py_TYPE(x)->tp_name; }

// The built-in sets, dicts and dict views are recognised by type, without an import or an
// isinstance call.
bool has_no_fixed_order(PyObject* x) {
    if (PyAnySet_Check(x) || PyDict_Check(x) || PyDictKeys_Check(x) || PyDictValues_Check(x) ||
        PyDictItems_Check(x)) {
        return true;
    }
    // Other containers are asked through the abstract classes, so a mapping class that is no dict
    // but registers as a Mapping is refused too. The isinstance call may run Python code, and
    // check() turns its failure into an exception rather than an answer.
    Ref abc = pyapi::import("collections.abc");
    for (const char* kind : {"Set", "Mapping"}) {
        if (pyapi::check(PyObject_IsInstance(x, pyapi::attr(abc, kind).get())) == 1) return true;
    }
    return false;
}

[[noreturn]] void too_many(const char* name) {
    pyapi::raise(PyExc_ValueError, "%s holds more than %zu entries", name, most_items);
}

// float(x) of any real number; one beyond the range of doubles is the
// infinity of its sign. `type_error()` raises for what is no number.
template <class TypeError>
double real_number(PyObject* x, TypeError&& type_error) {
    const double value = PyFloat_AsDouble(x);
    // -1.0 is both a real answer and the C API's failure mark, so the error indicator decides: for
    // x = -1 no error is set and -1.0 is returned.
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        // There is no double to take the sign from, so x itself is compared with 0: 10**400
        // becomes +infinity, -10**400 becomes -infinity. The overflow error has to be cleared
        // first, as the comparison may run Python code.
        const bool negative = pyapi::check(PyObject_RichCompareBool(x, pyapi::to_py(0).get(), Py_LT)) == 1;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // An error of another kind, say a ValueError from the object's own __float__, reaches the
    // caller unchanged; a TypeError is replaced by the caller's wording.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
    PyErr_Clear();
    type_error();
    pyapi::throw_error();  // not reached: type_error raises
}

// operator.index(x), with a TypeError naming the argument.
Ref index_of(PyObject* x, const char* name) {
    // PyNumber_Index takes no float, so 2.0 is refused although it is whole. The result is tested
    // by hand, not through owned(), so that the TypeError can be reworded.
    PyObject* index = PyNumber_Index(x);
    if (index != nullptr) return Ref::steal(index);
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
    PyErr_Clear();
    pyapi::raise(PyExc_TypeError, "%s must be a whole number, not %.100s", name, type_name(x));
}

}  // namespace

double amount(PyObject* x, const char* name, const char* what) {
    return real_number(x, [&] {
        pyapi::raise(PyExc_TypeError, "%s must be %s, not %.100s", name, what, type_name(x));
    });
}

void for_each_ordered(PyObject* items, const char* name, const std::function<void(Ref, std::size_t)>& body) {
    // These can be iterated, so without this test they would be read piece by piece: b"12" would
    // give the numbers 49 and 50.
    if (PyUnicode_Check(items) || PyBytes_Check(items) || PyByteArray_Check(items) || PyMemoryView_Check(items)) {
        pyapi::raise(PyExc_TypeError, "%s must be a list, a tuple or another ordered iterable of numbers, not %.100s",
                     name, type_name(items));
    }
    if (has_no_fixed_order(items)) {
        pyapi::raise(PyExc_TypeError, "%s must be in a fixed order (a list or a tuple), not %.100s", name,
                     type_name(items));
    }
    PyObject* iterator = PyObject_GetIter(items);
    if (iterator == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) pyapi::throw_error();
        PyErr_Clear();
        pyapi::raise(PyExc_TypeError, "%s must be an iterable of numbers, not %.100s", name, type_name(items));
    }
    Ref owned_iterator = Ref::steal(iterator);
    // A list or tuple knows its length, so one that is too long is refused before body sees an
    // item. The count in the loop is still needed for generators, and for a list that grows while
    // it is read.
    if (PyList_Check(items) || PyTuple_Check(items)) {
        if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items)) > most_items) too_many(name);
    }
    std::size_t position = 0;
    pyapi::for_each(owned_iterator, [&](Ref item) {
        // Counted before the test, so positions start at 1: item 100,000 is still passed on and
        // the next one raises, which also ends an endless generator.
        if (++position > most_items) too_many(name);
        // An iterator written in C runs no handlers itself; looking costs a few nanoseconds.
        pyapi::check(PyErr_CheckSignals());
        body(std::move(item), position);
    });
}

std::vector<double> multipliers(PyObject* progression) {
    std::vector<double> values;
    for_each_ordered(progression, "progression", [&](Ref item, std::size_t position) {
        // The position goes into the message: [1, "x"] fails with "progression entry 2 is str, not
        // a number". A number too large for a double is kept as an infinity, and an empty iterable
        // gives an empty vector.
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
    const unsigned long long value = PyLong_AsUnsignedLongLong(n.get());
    // A negative number and one beyond 64 bits both arrive here as OverflowError. Neither can lie
    // between `low` and `high`, so they get the same message as the range test below, whose bounds
    // are inclusive.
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
    // Compared as Python integers before any conversion, so the test holds for any size.
    if (pyapi::check(PyObject_RichCompareBool(n.get(), pyapi::to_py(1).get(), Py_LT)) == 1) {
        pyapi::raise(PyExc_ValueError, "%s must be a whole number of at least 1", name);
    }
    const double value = PyLong_AsDouble(n.get());
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) pyapi::throw_error();
    PyErr_Clear();
    // The number is at least 1 here, so an overflow can only be positive and needs no sign test.
    return std::numeric_limits<double>::infinity();
}

core::Wheel wheel_from(PyObject* value) {
    // The type is tested first because the comparisons below need a str; they are exact, so
    // "Single-Zero" is refused.
    if (!PyUnicode_Check(value)) {
        pyapi::raise(PyExc_TypeError, "wheel must be a str, not %.100s", Py_TYPE(value)->tp_name);
    }
    if (PyUnicode_CompareWithASCIIString(value, "single-zero") == 0) return core::Wheel::single_zero;
    if (PyUnicode_CompareWithASCIIString(value, "double-zero") == 0) return core::Wheel::double_zero;
    pyapi::raise(PyExc_ValueError, "wheel must be 'single-zero' or 'double-zero', not %R", value);
}

void refuse(const std::optional<std::string>& problem) {
    if (problem) pyapi::raise(PyExc_ValueError, problem->c_str());
}

// An empty progression is the live run's ladder too: extend_fib starts it at 1.
core::RunSettings run_settings(const Amounts& a) {
    // The zeros are overwritten below; 500 and the default multipliers stay when their pointer is
    // null.
    core::RunSettings s{0, 0, 0, 0, 500, core::default_multipliers()};
    // These four have no default and are read without a null test, so the caller must have set
    // them.
    s.base_unit = amount(a.base_unit, "base_unit");
    s.balance = amount(a.balance, "balance");
    s.goal = amount(a.goal, "goal");
    s.loss_limit = amount(a.loss_limit, "loss_limit");
    // Null means absent, but None does not: it is read as an amount and raises TypeError.
    if (a.table_max != nullptr) s.table_max = amount(a.table_max, "table_max");
    if (a.progression != nullptr) s.progression = multipliers(a.progression);
    if (a.wheel != nullptr) s.wheel = wheel_from(a.wheel);
    // Checked last, since it judges the settings as a whole, including infinities that amount()
    // let through.
    refuse(core::settings_problem(s));
    return s;
}

}  // namespace tessaro::settings
