// Argument binding for METH_FASTCALL | METH_KEYWORDS functions.
#pragma once

#include "pyapi/error.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <string>

namespace pyapi {

enum class Extra { rejected, ignored };

// How a parameter list splits, in the order of its names: the first
// `required` must be given, the first `positional` may be given by position
// (`required` <= `positional`), and the rest only by keyword, as the ones
// after `*` in a Python signature. Extra::ignored takes `*args, **kwargs`
// too and drops them.
struct Layout {
    std::size_t required;
    std::size_t positional;
    Extra extra = Extra::rejected;
};

namespace detail {

inline const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

// The runtime's text for a call with more positional arguments than fit.
[[noreturn]] inline void raise_too_many_positional(const char* function, const Layout& layout, Py_ssize_t given,
                                                   std::size_t keyword_only_given) {
    const std::string takes = layout.required < layout.positional
                                  ? "from " + std::to_string(layout.required) + " to " +
                                        std::to_string(layout.positional) + " positional arguments"
                                  : std::to_string(layout.positional) + " positional argument" +
                                        plural(layout.positional);
    std::string keyword_only;
    if (keyword_only_given != 0) {
        keyword_only = std::string(" positional argument") + plural(static_cast<std::size_t>(given)) + " (and " +
                       std::to_string(keyword_only_given) + " keyword-only argument" + plural(keyword_only_given) +
                       ")";
    }
    raise(PyExc_TypeError, "%s() takes %s but %zd%s %s given", function, takes.c_str(), given,
          keyword_only.c_str(), given == 1 && keyword_only_given == 0 ? "was" : "were");
}

// 'a', 'a' and 'b', 'a', 'b', and 'c': the runtime's list of missing names.
template <std::size_t N>
[[noreturn]] void raise_missing(const char* function, const std::array<const char*, N>& names,
                                const std::array<PyObject*, N>& bound, std::size_t required) {
    std::size_t missing_count = 0;
    for (std::size_t i = 0; i < required; ++i) missing_count += bound[i] == nullptr;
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
    raise(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function, missing_count,
          plural(missing_count), listed.c_str());
}

}  // namespace detail

// Binds a vectorcall's arguments to the parameters `names` laid out as
// `layout` says, as a Python function of that signature would. Parameters
// not given come back as nullptr. Raises the runtime's TypeError texts,
// naming `function`, in the runtime's order (keywords first), before any
// work is done. The returned pointers are borrowed from the caller's
// argument stack.
template <std::size_t N>
std::array<PyObject*, N> bind_arguments(const char* function, const std::array<const char*, N>& names,
                                        PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                                        const Layout& layout) {
    assert(layout.required <= layout.positional && layout.positional <= N);
    std::array<PyObject*, N> bound{};
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    const auto by_position = static_cast<Py_ssize_t>(layout.positional);
    for (Py_ssize_t i = 0; i < std::min(given, by_position); ++i) bound[i] = args[i];

    std::size_t keyword_only_given = 0;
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
            if (layout.extra == Extra::ignored) continue;
            raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
        }
        if (bound[slot] != nullptr) {
            raise(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[slot]);
        }
        bound[slot] = args[given + k];
        keyword_only_given += slot >= layout.positional;
    }

    if (layout.extra == Extra::rejected && given > by_position) {
        detail::raise_too_many_positional(function, layout, given, keyword_only_given);
    }
    if (std::any_of(bound.begin(), bound.begin() + layout.required, [](PyObject* x) { return x == nullptr; })) {
        detail::raise_missing(function, names, bound, layout.required);
    }
    return bound;
}

// Every parameter positional-or-keyword, as in `def function(names...)`
// (Extra::rejected) or `def function(names..., *args, **kwargs)`
// (Extra::ignored); the first `required` must be given.
template <std::size_t N>
std::array<PyObject*, N> bind_arguments(const char* function, const std::array<const char*, N>& names,
                                        PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                                        Extra extra = Extra::rejected, std::size_t required = N) {
    return bind_arguments(function, names, args, nargsf, kwnames,
                          Layout{.required = required, .positional = N, .extra = extra});
}

}  // namespace pyapi
