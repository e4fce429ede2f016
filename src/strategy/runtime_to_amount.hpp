// Numbers the C++ code may hold as doubles without changing what the runtime
// would compute: exact floats, and ints (bools too) below 2^53 in magnitude,
// where the double is the int itself and every operation the runtime makes on
// them gives the result of the same double operation.
#pragma once

#include "core/rules/amount.hpp"
#include "pyapi/ref.hpp"

#include <cstdint>
#include <optional>

namespace tessaro {

// The number as a double, `integer` where the runtime holds an int; nothing
// for every other number (bigger ints, subclasses, Decimal, ...).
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

}  // namespace tessaro
