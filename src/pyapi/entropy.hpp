// Seeds from the operating system's entropy, read through the runtime's
// os.urandom as the standard random module seeds itself.
#pragma once

#include "pyapi/call.hpp"

#include <cstring>
#include <type_traits>

namespace pyapi {

// A `Seed` (any trivially copyable value: one word, an array of state words)
// filled with sizeof(Seed) bytes of os.urandom. An answer of another length
// (a replaced os.urandom) raises SystemError instead of being read past its end.
template <class Seed>
Seed seed_from_operating_system() {
    static_assert(std::is_trivially_copyable_v<Seed>);
    Ref entropy = call_method(import("os"), "urandom", static_cast<int>(sizeof(Seed)));
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    check(PyBytes_AsStringAndSize(entropy.get(), &bytes, &size));
    if (size != static_cast<Py_ssize_t>(sizeof(Seed))) {
        raise(PyExc_SystemError, "os.urandom returned the wrong number of bytes");
    }
    Seed seed;
    std::memcpy(&seed, bytes, sizeof seed);
    return seed;
}

}  // namespace pyapi
