// Sharing the interpreter lock with the host's other threads.
#pragma once

#include "pyapi/error.hpp"

#include <chrono>
#include <cstdint>
#include <thread>

namespace pyapi {

// Taking the lock back is where a thread meets the end of the interpreter:
// once the runtime finalizes, a thread that asks for the lock is ended with
// pthread_exit, whose forced unwind would run every destructor on the way up
// without the lock (a Ref's Py_DECREF then crashes the exiting process) and
// aborts the process in a noexcept frame. So a thread that sees the runtime
// finalizing, before it asks or while it waits, is parked instead, holding
// nothing, until the process ends: the runtime's own choice from 3.14 on.
// The forced unwind is caught for that only, never finished: a handler that
// ended would abort the process. PyEval_RestoreThread is C, so that unwind is
// the only thing that can leave it; catch (...) takes it without binding a
// reference to an exception object it does not have (which UBSan reports).
inline void take_lock_back(PyThreadState* thread) noexcept {
    if (_Py_IsFinalizing()) park_for_good();
    try {
        PyEval_RestoreThread(thread);
    } catch (...) {
        park_for_good();
    }
}

// Releases the lock for its lifetime, so the host's other threads run while
// this one computes. Nothing inside may use the C API; the lock is taken
// back on scope exit, also when an exception leaves the scope.
class ReleasedGil {
public:
    ReleasedGil() noexcept : thread_(PyEval_SaveThread()) {}
    ~ReleasedGil() { take_lock_back(thread_); }

    // Takes the lock back for a moment to run the signal handlers (Ctrl-C);
    // true when one raised, with its error set for when the lock is back.
    bool signal_raised() noexcept {
        take_lock_back(thread_);
        const bool raised = PyErr_CheckSignals() != 0;
        thread_ = PyEval_SaveThread();
        return raised;
    }
    // Runs `work()` with the lock taken back for the moment, and lets go of
    // it again however `work` ends; its answer is returned.
    template <class Work>
    decltype(auto) with_lock(Work&& work) {
        take_lock_back(thread_);
        struct LetGoAgain {
            PyThreadState*& thread;
            ~LetGoAgain() { thread = PyEval_SaveThread(); }
        } let_go_again{thread_};
        return work();
    }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* thread_;
};

// For a long loop that works on Python objects and so must hold the lock:
// poll() gives the host's other threads and its signal handlers their turn
// as the runtime's own evaluation loop does. A thread that has waited a
// switch interval (sys.getswitchinterval()) for the lock asks the holder to
// let go; the evaluation loop honours that request, and pending signals,
// at the start of any code it runs. So a few times per switch interval
// poll() runs the smallest piece of code there is, `pass`: that is where a
// waiting thread takes over, and where a KeyboardInterrupt from a signal
// handler surfaces, as a PythonError. (Releasing and taking back the lock
// instead would starve the waiting thread: each switch restarts its wait.)
// Letting go there is also where this thread may be ended at exit; it is
// parked as in take_lock_back.
class SwitchIntervalTurns {
public:
    void poll() {
        if (++polls_ % polls_per_clock_read != 0) return;
        const Clock::time_point now = Clock::now();
        if (polls_ == polls_per_clock_read) {  // set up here: most loops end before
            interval_ = switch_interval() / turns_per_interval;
            next_turn_ = now + interval_;
        }
        if (now < next_turn_) return;
        take_turn();
        next_turn_ = Clock::now() + interval_;
    }

private:
    using Clock = std::chrono::steady_clock;
    // A poll costs a few nanoseconds; the clock is read on every 16th.
    static constexpr std::uint32_t polls_per_clock_read = 16;
    static constexpr int turns_per_interval = 4;

    // The runtime's setting; its default (5 ms) when sys.getswitchinterval
    // has been replaced by something that does not answer a sound number.
    static Clock::duration switch_interval() noexcept {
        double seconds = 0.005;
        if (PyObject* getter = PySys_GetObject("getswitchinterval")) {  // borrowed
            if (PyObject* answer = PyObject_CallNoArgs(getter)) {
                const double value = PyFloat_AsDouble(answer);
                Py_DECREF(answer);
                if (value > 0 && value <= 3600) seconds = value;
            }
            PyErr_Clear();
        }
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    void take_turn() {
        check(PyErr_CheckSignals());
        if (!code_) {
            code_ = owned(Py_CompileString("pass", "<turn>", Py_file_input));
            namespace_ = owned(PyDict_New());
        }
        PyObject* result = nullptr;
        try {
            result = PyEval_EvalCode(code_.get(), namespace_.get(), namespace_.get());
        } catch (...) {  // the forced unwind of a thread ended at exit: C raises nothing else
            park_for_good();
        }
        owned(result);
    }

    Clock::duration interval_{};
    Clock::time_point next_turn_{};
    std::uint64_t polls_ = 0;
    Ref code_;
    Ref namespace_;
};

}  // namespace pyapi
