// Owning and borrowed references to Python objects.
//
// Rules for every file that includes this header:
//  * `Ref` owns exactly one strong reference, or nothing. It never converts to
//    `PyObject*` by itself: lend it with `get()`, hand it to an API that steals
//    with `release()`.
//  * A new reference from the C API is adopted with `Ref::steal(p)` (or, when a
//    NULL result means "an exception is set", with `pyapi::owned(p)` from
//    error.hpp, which throws instead of returning an empty Ref).
//  * A borrowed pointer is kept alive with `Ref::new_reference(p)`, which
//    takes a reference of its own (the count goes up); a `Borrowed` is a
//    non-owning view for parameters that only look at an object for the
//    length of a call.
//  * Every `Ref` coming out of a pyapi helper is non-empty, except from the
//    lookups that say they may find nothing (`optional_attr`, `dict_item`),
//    which answer an empty `Ref` for that; otherwise an empty `Ref` only
//    exists when it was default-constructed or released.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace pyapi {

class Borrowed;

class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    static Ref new_reference(PyObject* p) noexcept { return Ref(Py_XNewRef(p)); }

    Ref(const Ref& other) noexcept : p_(Py_XNewRef(other.p_)) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A pointer the caller keeps alive for the duration of the call it is passed to.
class Borrowed {
public:
    Borrowed(PyObject* p) noexcept : p_(p) {}  // NOLINT: implicit by design
    Borrowed(const Ref& r) noexcept : p_(r.get()) {}  // NOLINT
    PyObject* get() const noexcept { return p_; }
    Ref new_reference() const noexcept { return Ref::new_reference(p_); }

private:
    PyObject* p_;
};

}  // namespace pyapi
