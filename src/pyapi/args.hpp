// Argument binding for METH_FASTCALL | METH_KEYWORDS functions.
#pragma once

#include "pyapi/error.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace pyapi {

enum class Extra { rejected, ignored };

// Binds a vectorcall's arguments to the parameters `names`, as a Python
// function `def function(names...)` would (Extra::rejected), or
// `def function(names..., *args, **kwargs)` (Extra::ignored). The first
// `required` parameters must be given; the others have defaults and come
// back as nullptr when not given. Raises the runtime's TypeError texts,
// naming `function`, before any work is done. The returned pointers are
// borrowed from the caller's argument stack.
template <std::size_t N>
std::array<PyObject*, N> bind_arguments(const char* function, const std::array<const char*, N>& names,
                                        PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                                        Extra extra = Extra::rejected, std::size_t required = N) {
    std::array<PyObject*, N> bound{};
    const Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    if (extra == Extra::rejected && positional > static_cast<Py_ssize_t>(N) && required < N) {
        raise(PyExc_TypeError, "%s() takes from %zd to %zd positional arguments but %zd were given", function,
              static_cast<Py_ssize_t>(required), static_cast<Py_ssize_t>(N), positional);
    }
    if (extra == Extra::rejected && positional > static_cast<Py_ssize_t>(N)) {
        raise(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given", function,
              static_cast<Py_ssize_t>(N), N == 1 ? "" : "s", positional,
              positional == 1 ? "was" : "were");
    }
    for (Py_ssize_t i = 0; i < positional && i < static_cast<Py_ssize_t>(N); ++i) bound[i] = args[i];

    const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        std::size_t slot = N;
        for (std::size_t i = 0; i < N; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                slot = i;
                break;
            }
        }
        if (slot == N) {
            if (extra == Extra::ignored) continue;
            raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
        }
        if (bound[slot] != nullptr) {
            raise(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                  names[slot]);
        }
        bound[slot] = args[positional + k];
    }

    std::size_t missing_count = 0;
    for (std::size_t i = 0; i < required; ++i) missing_count += bound[i] == nullptr;
    if (missing_count != 0) {
        std::string listed;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < required; ++i) {
            if (bound[i] != nullptr) continue;
            ++seen;
            if (seen > 1) listed += missing_count == 2 ? " and " : (seen == missing_count ? ", and " : ", ");
            listed += '\'';
            listed += names[i];
            listed += '\'';
        }
        raise(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
              missing_count, missing_count == 1 ? "" : "s", listed.c_str());
    }
    return bound;
}

}  // namespace pyapi
