// The runtime's numbers in the C++ code: the runtime's own operators as the
// arithmetic policy of the core's rules, and the numbers the C++ paths may
// hold as doubles without changing what the runtime would compute.
#pragma once

#include "core/rules/amount.hpp"
#include "pyapi/call.hpp"

#include <cstdint>
#include <optional>

namespace tessaro {

// The runtime's own operators on its own numbers, each applied as the
// expression `a op b` would apply it (see DoubleMoney in core/rules/money.hpp
// for what a policy gives), so ints, Decimals and Fractions keep their type
// and any number type answers as it does in Python. Rounding is each
// caller's: the live run rounds with the module's round(), the simulated run
// with the built-in one.
class RuntimeNumbers {
public:
    using Money = pyapi::Ref;
    static constexpr bool can_fail = true;

    static pyapi::Ref add(const Money& a, const Money& b) { return pyapi::owned(PyNumber_Add(a.get(), b.get())); }
    static pyapi::Ref sub(const Money& a, const Money& b) { return pyapi::owned(PyNumber_Subtract(a.get(), b.get())); }
    static pyapi::Ref mul(const Money& a, const Money& b) { return pyapi::owned(PyNumber_Multiply(a.get(), b.get())); }
    static pyapi::Ref divide(const Money& a, const Money& b) {
        return pyapi::owned(PyNumber_TrueDivide(a.get(), b.get()));
    }
    static pyapi::Ref power(const Money& base, int exponent) {
        return pyapi::owned(PyNumber_Power(base.get(), pyapi::to_py(exponent).get(), Py_None));
    }
    static pyapi::Ref number(double x) { return pyapi::to_py(x); }
    static pyapi::Ref whole(int n) { return pyapi::to_py(n); }
    // float(x) as a C double: TypeError for what is no number.
    static double to_double(const Money& x) { return pyapi::check_value(PyFloat_AsDouble(x.get())); }
    static bool less(const Money& a, const Money& b) { return pyapi::compare(a, b, Py_LT); }
    static bool at_least(const Money& a, const Money& b) { return pyapi::compare(a, b, Py_GE); }
    static bool at_most(const Money& a, const Money& b) { return pyapi::compare(a, b, Py_LE); }
    static bool greater(const Money& a, const Money& b) { return pyapi::compare(a, b, Py_GT); }
    static bool equal(const Money& a, const Money& b) { return pyapi::compare(a, b, Py_EQ); }
};

// The number as a double, `integer` where the runtime holds an int, for the
// numbers where that changes nothing the runtime computes: exact floats, and
// ints (bools too) below 2^53 in magnitude, where the double is the int
// itself and every operation the runtime makes on them gives the result of
// the same double operation. Nothing for every other number (bigger ints,
// subclasses, Decimal, ...).
inline std::optional<core::Amount> exact_amount(PyObject* x) {
    if (PyFloat_CheckExact(x)) return core::Amount{PyFloat_AS_DOUBLE(x), false};
    if (PyLong_CheckExact(x) || PyBool_Check(x)) {
        constexpr std::int64_t limit = std::int64_t{1} << 53;
        int overflow = 0;
        const std::int64_t value = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (overflow == 0 && value > -limit && value < limit) return core::Amount{static_cast<double>(value), true};
    }
    return std::nullopt;
}

// The runtime's int or float for an Amount.
inline pyapi::Ref to_runtime(core::Amount a) {
    return a.integer ? pyapi::owned(PyLong_FromDouble(a.value)) : pyapi::to_py(a.value);
}

}  // namespace tessaro
