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
//
// Releases at the end of the process. Once the runtime finalizes, a daemon
// thread that takes the interpreter lock back (waking from a sleep in a host
// callback, or between two bytecodes of the host's code) is ended by
// pthread_exit, whose forced unwind runs the destructors of our frames between
// that call and the entry point without a thread state: a Py_DECREF there
// crashes the exiting process. So from the first atexit call on (each module
// has the interpreter call `note_exit_begun` then, and the runtime ends no
// thread before it), a release first asks whether the thread has a thread
// state and leaves the reference alone when it has none; until then it costs
// one load of a flag. A release whose object's finalizer is itself ended that
// way (a `__del__` that sleeps) cannot let the unwind through its noexcept
// frame: that thread is parked, holding nothing, until the process ends.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/compiler.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace pyapi {

// For a thread that the runtime has ended and that may not run on: it sleeps
// until the process ends, as the runtime's own threads do from 3.14 on.
[[noreturn]] inline void park_for_good() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

namespace exit_detail {

// This library's own flag (each module has its copy), set before the runtime
// marks itself finalizing. x86-64 keeps one thread's stores in order for every
// other thread, so a thread that the runtime ends for finalizing sees it set;
// elsewhere nothing promises that, and every release asks.
inline std::atomic<bool> begun{false};

#if defined(__x86_64__) || defined(_M_X64)
inline bool may_have_begun() noexcept { return begun.load(std::memory_order_relaxed); }
#else
inline bool may_have_begun() noexcept { return true; }
#endif

// The forced unwind is the only thing that leaves Py_DECREF: C raises nothing else.
inline void release_parking_if_ended(PyObject* p) noexcept {
    try {
        Py_DECREF(p);
    } catch (...) {
        park_for_good();
    }
}

TESSARO_COLD inline void release_after_exit_begun(PyObject* p) noexcept {
    if (_PyThreadState_UncheckedGet() != nullptr) release_parking_if_ended(p);
}

}  // namespace exit_detail

inline void note_exit_begun() noexcept { exit_detail::begun.store(true); }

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
    ~Ref() {
        if (p_ == nullptr) return;
        if (exit_detail::may_have_begun()) [[unlikely]] {
            exit_detail::release_after_exit_begun(p_);
        } else {
            exit_detail::release_parking_if_ended(p_);
        }
    }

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
