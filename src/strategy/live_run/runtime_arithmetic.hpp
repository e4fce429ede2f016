// The runtime's arithmetic and conversions on the live run's values.
#pragma once

#include "core/rules/dozens.hpp"
#include "core/rules/money.hpp"
#include "pyapi/call.hpp"
#include "strategy/runtime_numbers.hpp"

#include <climits>
#include <optional>

namespace tessaro::live_run {

// round(value, 2): exact floats by the C++ rounding, exact ints unchanged,
// anything else by the runtime's round.
inline pyapi::Ref round_money(pyapi::Borrowed module, pyapi::Borrowed value) {
    if (PyFloat_CheckExact(value.get())) return pyapi::to_py(tessaro::core::round2(PyFloat_AS_DOUBLE(value.get())));
    if (PyLong_CheckExact(value.get())) return value.new_reference();
    return pyapi::call(pyapi::global(module, "round"), value, 2);
}

// The runtime's arithmetic as the policy of the money rules
// (core/rules/live_rules.hpp, core/rules/table_limits.hpp): the runtime's own
// operators on its own numbers, the module's round(x, 2) for rounding, so
// ints, Decimals and Fractions keep their type. Exact floats and ints below
// 2^53 are doubles underneath (exact_amount), and for them the rules may
// compute on doubles.
class RuntimeMoney : public RuntimeNumbers {
public:
    explicit RuntimeMoney(pyapi::Borrowed module) : module_(module.new_reference()) {}

    pyapi::Ref round_money(const Money& x) const { return live_run::round_money(module_, x); }

    std::optional<double> as_double(const Money& x) const {
        const auto exact = exact_amount(x.get());
        return exact ? std::optional(exact->value) : std::nullopt;
    }
    pyapi::Ref from_double(double x) const { return pyapi::to_py(x); }

private:
    pyapi::Ref module_;
};

// int(x), or -1 when x cannot be read as an integer. Results outside the 64-bit
// range saturate; they belong to no dozen either way.
inline core::Result normalize_result(pyapi::Borrowed x) {
    pyapi::Ref number =
        pyapi::except_exception([&] { return pyapi::owned(PyNumber_Long(x.get())); }, [] { return pyapi::Ref(); });
    if (!number) return -1;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return n;
}

// A count of clicks or presses: must be an integer, as range() requires.
inline Py_ssize_t repeat_count(pyapi::Borrowed count) {
    pyapi::Ref index = pyapi::owned(PyNumber_Index(count.get()));
    return pyapi::check_value(PyNumber_AsSsize_t(index.get(), PyExc_OverflowError));
}

inline Py_ssize_t length_of(pyapi::Borrowed x) {
    const Py_ssize_t length = PyObject_Length(x.get());
    if (length < 0) pyapi::throw_error();
    return length;
}

// Re-reading without pause must still give way to signal handlers (Ctrl-C).
inline void let_signals_in() { pyapi::check(PyErr_CheckSignals()); }

}  // namespace tessaro::live_run
