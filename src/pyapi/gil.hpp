// Releasing the interpreter lock around C++ work that touches no Python object.
#pragma once

#include "pyapi/ref.hpp"

namespace pyapi {

// Releases the lock for its lifetime, so the host's other threads run while
// this one computes. Nothing inside may use the C API; the lock is taken
// back on scope exit, also when an exception leaves the scope.
class ReleasedGil {
public:
    ReleasedGil() noexcept : thread_(PyEval_SaveThread()) {}
    ~ReleasedGil() { PyEval_RestoreThread(thread_); }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* thread_;
};

}  // namespace pyapi
