// Attribute access, calls and conversions of C++ values to Python objects.
#pragma once

#include "pyapi/error.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace pyapi {

// --- C++ values to new Python objects --------------------------------------

inline Ref to_py(const Ref& r) { return r; }
inline Ref to_py(Borrowed b) { return b.new_ref(); }
inline Ref to_py(std::string_view s) {
    return owned(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline Ref to_py(const char* s) { return to_py(std::string_view(s)); }
inline Ref to_py(double d) { return owned(PyFloat_FromDouble(d)); }
inline Ref to_py(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
Ref to_py(Int i) {
    if constexpr (std::is_signed_v<Int>) {
        return owned(PyLong_FromLongLong(static_cast<long long>(i)));
    } else {
        return owned(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(i)));
    }
}
inline Ref none() { return Ref::borrow(Py_None); }

// --- modules and attributes -----------------------------------------------

inline Ref import(const char* name) { return owned(PyImport_ImportModule(name)); }

inline Ref attr(Borrowed object, const char* name) {
    return owned(PyObject_GetAttrString(object.get(), name));
}

// The attribute, or an empty Ref when the object has no such attribute;
// errors other than AttributeError propagate.
inline Ref optional_attr(Borrowed object, const char* name) {
    PyObject* value = PyObject_GetAttrString(object.get(), name);
    if (value != nullptr) return Ref::steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error();
    PyErr_Clear();
    return Ref();
}

// A dict entry by text key, or an empty Ref; lookup errors propagate.
inline Ref dict_item(Borrowed dict, const char* key) {
    Ref key_object = owned(PyUnicode_FromString(key));
    PyObject* found = PyDict_GetItemWithError(dict.get(), key_object.get());  // borrowed
    if (found == nullptr && PyErr_Occurred() != nullptr) throw_error();
    return Ref::borrow(found);
}

// Looks `name` up as code of the module itself would: the module's namespace
// first, then the built-in names, else NameError. Nothing is cached, so
// replacing a module attribute redirects the next use.
inline Ref global(Borrowed module, const char* name) {
    PyObject* globals = PyModule_GetDict(module.get());  // borrowed, never NULL for a module
    if (globals == nullptr) throw_error();
    if (Ref found = dict_item(globals, name)) return found;
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (builtins != nullptr) {
        if (Ref found = dict_item(builtins, name)) return found;
    }
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw_error();
}

// --- calls ------------------------------------------------------------------

// Calls `callable` with positional arguments; each argument may be a Ref, a
// Borrowed or a plain C++ value that to_py() converts.
template <class... Args>
Ref call(Borrowed callable, const Args&... args) {
    std::array<Ref, sizeof...(Args)> held{to_py(args)...};
    std::array<PyObject*, sizeof...(Args) + 1> stack{};
    for (std::size_t i = 0; i < held.size(); ++i) stack[i + 1] = held[i].get();
    return owned(PyObject_Vectorcall(callable.get(), stack.data() + 1,
                                     sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// `object.name(args...)`, the attribute looked up at this call.
template <class... Args>
Ref call_method(Borrowed object, const char* name, const Args&... args) {
    return call(attr(object, name), args...);
}

// Calls with positional arguments followed by keyword arguments; `keywords`
// is a tuple of names matching the trailing values of `args`.
template <class... Args>
Ref call_with_keywords(Borrowed callable, Borrowed keyword_names, const Args&... args) {
    std::array<Ref, sizeof...(Args)> held{to_py(args)...};
    std::array<PyObject*, sizeof...(Args) + 1> stack{};
    for (std::size_t i = 0; i < held.size(); ++i) stack[i + 1] = held[i].get();
    const auto keyword_count = static_cast<std::size_t>(PyTuple_GET_SIZE(keyword_names.get()));
    const std::size_t positional = sizeof...(Args) - keyword_count;
    return owned(PyObject_Vectorcall(callable.get(), stack.data() + 1,
                                     positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                     keyword_names.get()));
}

// --- iteration --------------------------------------------------------------

// Calls `body(Ref item)` for each item of `iterable`, as a for loop would.
template <class Body>
void for_each(Borrowed iterable, Body&& body) {
    Ref iterator = owned(PyObject_GetIter(iterable.get()));
    while (PyObject* item = PyIter_Next(iterator.get())) body(Ref::steal(item));
    if (PyErr_Occurred() != nullptr) throw_error();
}

// `a, b, ... = iterable` with the runtime's errors for the wrong count.
template <std::size_t N>
std::array<Ref, N> unpack(Borrowed iterable) {
    PyTypeObject* type = Py_TYPE(iterable.get());
    if (type->tp_iter == nullptr && !PySequence_Check(iterable.get())) {
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", type->tp_name);
        throw_error();
    }
    Ref iterator = owned(PyObject_GetIter(iterable.get()));
    std::array<Ref, N> items;
    for (std::size_t i = 0; i < N; ++i) {
        PyObject* item = PyIter_Next(iterator.get());
        if (item == nullptr) {
            if (PyErr_Occurred() != nullptr) throw_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", N, i);
            throw_error();
        }
        items[i] = Ref::steal(item);
    }
    if (PyObject* extra = PyIter_Next(iterator.get())) {
        Py_DECREF(extra);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", N);
        throw_error();
    }
    if (PyErr_Occurred() != nullptr) throw_error();
    return items;
}

// --- truth and comparison ---------------------------------------------------

inline bool truthy(Borrowed object) { return check(PyObject_IsTrue(object.get())) == 1; }

inline bool compare(Borrowed a, Borrowed b, int op) {
    return check(PyObject_RichCompareBool(a.get(), b.get(), op)) == 1;
}

// --- printing ---------------------------------------------------------------

// Prints one line as the runtime's print() does, through whatever `print`
// the module's code would see (normally the builtin, writing to sys.stdout).
inline void print_line(Borrowed module, std::string_view text) {
    call(global(module, "print"), text);
}

}  // namespace pyapi
