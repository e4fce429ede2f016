// Attribute access, calls and conversions of C++ values to Python objects.
#pragma once

#include "pyapi/error.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace pyapi {

// --- C++ values to new Python objects --------------------------------------

inline Ref to_py(const Ref& r) { return r; }
inline Ref to_py(Borrowed b) { return b.new_reference(); }
inline Ref to_py(std::string_view s) {
    return owned(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline Ref to_py(const char* s) { return to_py(std::string_view(s)); }
inline Ref to_py(double d) { return owned(PyFloat_FromDouble(d)); }
inline Ref to_py(bool b) { return Ref::new_reference(b ? Py_True : Py_False); }
template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
Ref to_py(Int i) {
    if constexpr (std::is_signed_v<Int>) {
        return owned(PyLong_FromLongLong(static_cast<long long>(i)));
    } else {
        return owned(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(i)));
    }
}
inline Ref none() { return Ref::new_reference(Py_None); }

// dict[key] = value.
inline void set_item(Borrowed dict, const char* key, Borrowed value) {
    check(PyDict_SetItemString(dict.get(), key, value.get()));
}

// A tuple of to_py() of each value of a sized range, in its order.
template <class Values>
Ref tuple_of(const Values& values) {
    Ref tuple = owned(PyTuple_New(static_cast<Py_ssize_t>(std::size(values))));
    Py_ssize_t i = 0;
    for (const auto& value : values) PyTuple_SET_ITEM(tuple.get(), i++, to_py(value).release());
    return tuple;
}

// --- modules and attributes -----------------------------------------------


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

// A dict entry, or an empty Ref; lookup errors propagate.
inline Ref dict_item(Borrowed dict, Borrowed key) {
    PyObject* found = PyDict_GetItemWithError(dict.get(), key.get());  // borrowed
    if (found == nullptr && PyErr_Occurred() != nullptr) throw_error();
    return Ref::new_reference(found);
}

inline Ref dict_item(Borrowed dict, const char* key) { return dict_item(dict, owned(PyUnicode_FromString(key))); }

// The namespace of the running interpreter's `builtins` module, the one its
// sys.modules holds, imported without the calling frame's `__import__`.
inline Ref builtins_namespace() {
    Ref module = dict_item(PyImport_GetModuleDict(), "builtins");
    if (!module) module = owned(PyImport_ImportModuleLevel("builtins", nullptr, nullptr, nullptr, 0));
    PyObject* names = PyModule_Check(module.get()) ? PyModule_GetDict(module.get()) : nullptr;  // borrowed
    if (names == nullptr) raise(PyExc_ImportError, "sys.modules['builtins'] is not the builtins module");
    return Ref::new_reference(names);
}

[[noreturn]] inline void raise_name_error(Borrowed name) {
    raise(PyExc_NameError, "name '%U' is not defined", name.get());
}

// A name of the interpreter's built-ins (`print`, `open`, `round`...), else
// NameError. Never taken from the calling frame's `__builtins__`: code that
// calls this module with a namespace of its own there does not change what
// the module's code sees, as with a module written in Python.
inline Ref builtin(const char* name) {
    Ref key = owned(PyUnicode_FromString(name));
    if (Ref found = dict_item(builtins_namespace(), key)) return found;
    raise_name_error(key);
}

// Looks `name` up as code of the module itself would: the module's namespace
// first, then the interpreter's built-ins, else NameError. Nothing is cached,
// so replacing a module attribute redirects the next use.
inline Ref global(Borrowed module, const char* name) {
    PyObject* globals = PyModule_GetDict(module.get());  // borrowed, never NULL for a module
    if (globals == nullptr) throw_error();
    Ref key = owned(PyUnicode_FromString(name));
    if (Ref found = dict_item(globals, key)) return found;
    if (Ref found = dict_item(builtins_namespace(), key)) return found;
    raise_name_error(key);
}

// `import name` as written in this module's code: through the interpreter's
// own `__import__`, never the calling frame's, then the module sys.modules
// holds under that name.
inline Ref import(const char* name) {
    Ref module_name = owned(PyUnicode_FromString(name));
    PyObject* arguments[] = {module_name.get(), Py_None, Py_None, Py_None};
    Ref top_level = owned(PyObject_Vectorcall(builtin("__import__").get(), arguments, 4, nullptr));
    if (PyObject* module = PyImport_GetModule(module_name.get())) return Ref::steal(module);
    if (PyErr_Occurred() != nullptr) throw_error();
    return top_level;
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

// `callable(args...)` with the last of `args` passed as the keyword argument `keyword`.
template <class... Args>
Ref call_with_keyword(Borrowed callable, const char* keyword, const Args&... args) {
    static_assert(sizeof...(Args) >= 1, "the keyword argument needs its value");
    Ref keyword_names = owned(Py_BuildValue("(s)", keyword));
    return call_with_keywords(callable, keyword_names, args...);
}

// --- iteration --------------------------------------------------------------

// iter(iterable); for what is no iterable, TypeError with `message`, a
// format whose one %s (or %.100s) is the object's type name, in place of
// the runtime's words.
inline Ref iterator_of(Borrowed iterable, const char* message) {
    PyObject* iterator = PyObject_GetIter(iterable.get());
    if (iterator != nullptr) return Ref::steal(iterator);
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_error();
    PyErr_Clear();
    raise(PyExc_TypeError, message, Py_TYPE(iterable.get())->tp_name);
}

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
        raise(PyExc_TypeError, "cannot unpack non-iterable %.200s object", type->tp_name);
    }
    Ref iterator = owned(PyObject_GetIter(iterable.get()));
    std::array<Ref, N> items;
    for (std::size_t i = 0; i < N; ++i) {
        PyObject* item = PyIter_Next(iterator.get());
        if (item == nullptr) {
            if (PyErr_Occurred() != nullptr) throw_error();
            raise(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", N, i);
        }
        items[i] = Ref::steal(item);
    }
    if (PyObject* extra = PyIter_Next(iterator.get())) {
        Py_DECREF(extra);
        raise(PyExc_ValueError, "too many values to unpack (expected %zu)", N);
    }
    if (PyErr_Occurred() != nullptr) throw_error();
    return items;
}

// --- truth and comparison ---------------------------------------------------

inline bool truthy(Borrowed object) { return check(PyObject_IsTrue(object.get())) == 1; }

// The truth of `a <op> b` as `if` tests it. Not PyObject_RichCompareBool,
// whose shortcut calls an object equal to itself, NaN included.
inline bool compare(Borrowed a, Borrowed b, int op) {
    return truthy(owned(PyObject_RichCompare(a.get(), b.get(), op)));
}

// --- printing ---------------------------------------------------------------

// Prints one line as the runtime's print() does, through whatever `print`
// the module's code would see (normally the builtin, writing to sys.stdout).
inline void print_line(Borrowed module, std::string_view text) {
    call(global(module, "print"), text);
}

}  // namespace pyapi
