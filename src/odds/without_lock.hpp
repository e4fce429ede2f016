// The odds module's long work without the interpreter lock, its C++ refusals
// turned into the runtime's errors once the lock is back.
#pragma once

#include "core/exact/limits.hpp"
#include "core/monte_carlo/live_monte_carlo.hpp"
#include "core/parallel/worker_pool.hpp"
#include "pyapi/error.hpp"
#include "pyapi/gil.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

namespace tessaro::odds {

// A solve's interrupt hook while the lock is released: the signal handlers
// need the lock, so they are asked at most every poll interval.
inline auto signals_every_poll_interval(pyapi::ReleasedGil& released) {
    return [&released, last_poll = std::chrono::steady_clock::now()]() mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll < core::poll_interval) return false;
        last_poll = now;
        return released.signal_raised();
    };
}

// Runs `work(released)` without the interpreter lock; C++ failures become
// ValueError (settings) or the runtime's own exceptions, and a play that a
// signal handler interrupted raises that handler's error.
template <class Work>
void without_lock(Work&& work, const std::string& context = {}) {
    std::string value_error;
    bool interrupted = false;
    {
        pyapi::ReleasedGil released;
        try {
            work(released);
        } catch (const std::invalid_argument& e) {
            value_error = e.what();
        } catch (const std::length_error& e) {
            value_error = e.what();
        } catch (const tessaro::core::PlayInterrupted&) {
            interrupted = true;
        } catch (const tessaro::core::SolveInterrupted&) {
            interrupted = true;
        }
    }
    if (interrupted) pyapi::throw_error();
    if (!value_error.empty()) pyapi::raise(PyExc_ValueError, (context + value_error).c_str());
}

}  // namespace tessaro::odds
