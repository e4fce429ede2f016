// Error propagation between the C API and C++.
//
// Inside the modules a Python exception travels as the C++ exception
// `PythonError`, which means "an exception is already set in the interpreter".
// `owned()` and `check()` turn the C API's failure results into it. Every entry
// point called from C (module functions, the exec slot) goes through
// `entry_point()`, which converts it back into a NULL or -1 result; no C++
// exception ever crosses a C frame.
//
// One unwinding is not ours to stop: when the runtime ends a thread while it
// finalizes (a daemon thread that asks for the interpreter lock at exit), glibc's
// pthread_exit unwinds the thread's stack with abi::__forced_unwind. Caught and
// not rethrown, or met in a noexcept frame, it aborts the process. So every
// catch-all here lets it through first (rethrow_if_forced_unwind), and the entry
// points are not noexcept.
#pragma once

#include "pyapi/ref.hpp"

#include <cassert>
#include <exception>
#include <new>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace pyapi {

// Its type, for code that must name it; a catch-all lets it through with
// rethrow_if_forced_unwind() below rather than a handler of this type.
#if defined(__GLIBCXX__)
using ForcedUnwind = abi::__forced_unwind;
#else
struct ForcedUnwind {};  // no such unwinding with this C++ runtime: never thrown
#endif

// The first exception a thread throws needs the C++ runtime's per-thread
// state, which a library loaded at run time gets on first use; if even that
// small allocation fails the process ends (exit 127, "cannot allocate memory
// for thread-local data") instead of raising MemoryError. Every entry point
// touches it before its work, while memory is still to be had. The count is
// stored: libstdc++ declares the call pure, and a result left unused is
// optimised away with the call.
inline void touch_exception_state() noexcept {
    [[maybe_unused]] volatile int in_flight = std::uncaught_exceptions();
}

// Inside catch (...): rethrows a forced unwind, which no handler may finish.
// It is the one exception the C++ runtime gives no exception_ptr for (it is no
// C++ exception object); caught by type instead, as `catch (const
// ForcedUnwind&)`, it binds a reference to an object that is not there, which
// UBSan reports.
inline void rethrow_if_forced_unwind() {
    if (!std::current_exception()) throw;
}

struct PythonError {
    PythonError() noexcept { assert(PyErr_Occurred() != nullptr && "PythonError without a Python exception set"); }
};

[[noreturn]] inline void throw_error() { throw PythonError{}; }

// Raises `type` with `message`, taken as it stands.
[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PythonError{};
}

// Raises `type` with a message formatted as PyErr_Format formats it
// (%s, %d, %zd, %U, %R, ...).
template <class... Args>
    requires(sizeof...(Args) > 0)
[[noreturn]] void raise(PyObject* type, const char* format, Args... args) {
    PyErr_Format(type, format, args...);
    throw PythonError{};
}

// Adopts a new reference; NULL means the C API has set an exception.
inline Ref owned(PyObject* new_reference) {
    if (new_reference == nullptr) throw PythonError{};
    return Ref::steal(new_reference);
}

// For C API calls that return -1 (or any negative value) on failure.
inline int check(int status) {
    if (status < 0) throw PythonError{};
    return status;
}

// For C API calls whose failure is reported only through PyErr_Occurred()
// (PyFloat_AsDouble, PyLong_AsLongLong, ...).
template <class T>
T check_value(T value) {
    if (PyErr_Occurred() != nullptr) throw PythonError{};
    return value;
}

// MemoryError("out of memory"): a bare MemoryError says nothing when printed.
// Without memory for the text it is the runtime's preallocated MemoryError.
inline void set_memory_error() noexcept { PyErr_SetString(PyExc_MemoryError, "out of memory"); }

// Inside a catch block (never for a forced unwind): sets the Python exception that the C++ exception being
// handled stands for (a PythonError's is already set).
inline void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const PythonError&) {
        // already set
    } catch (const std::bad_alloc&) {
        set_memory_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

// Runs `body` (returning Ref) for a function called from C: the new reference
// on success, NULL with the exception set on failure.
template <class Body>
PyObject* entry_point(Body&& body) {
    touch_exception_state();
    try {
        return body().release();
    } catch (...) {
        rethrow_if_forced_unwind();
        set_error_from_current_exception();
        return nullptr;
    }
}

// Same for a C callback that reports failure as -1 (the exec slot).
template <class Body>
int entry_point_status(Body&& body) {
    touch_exception_state();
    try {
        body();
        return 0;
    } catch (...) {
        rethrow_if_forced_unwind();
        set_error_from_current_exception();
        return -1;
    }
}

// Runs `body`; if it raises an exception of the `Exception` family (not a
// KeyboardInterrupt or SystemExit), clears it and returns `fallback()`
// instead, like `try: ... except Exception: ...`.
template <class Body, class Fallback>
auto except_exception(Body&& body, Fallback&& fallback) -> decltype(body()) {
    try {
        return body();
    } catch (const PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
    }
    return fallback();
}

// Keeps the exception that is set while cleanup code runs, then restores it.
class SavedError {
public:
    SavedError() noexcept : exc_(PyErr_GetRaisedException()) {}
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;
    ~SavedError() { PyErr_SetRaisedException(exc_); }

private:
    PyObject* exc_;
};

}  // namespace pyapi
