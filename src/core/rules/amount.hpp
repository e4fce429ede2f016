// A number as the C++ paths hold the runtime's money: a double, marked
// `integer` where the runtime would hold an int. While such an int stays below
// 2^53 in magnitude the double is that int exactly, and every operation the
// runtime makes on ints or floats gives the number the double operation gives.
#pragma once

#include <cmath>

namespace tessaro::core {

struct Amount {
    double value = 0;
    bool integer = false;
};

inline constexpr double exact_integer_limit = 0x1p53;

// An Amount that is an exact int below 2^53, or any double.
inline bool is_exact(Amount a) noexcept { return !a.integer || std::fabs(a.value) < exact_integer_limit; }

}  // namespace tessaro::core
