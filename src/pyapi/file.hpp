// Files opened through the runtime's open().
#pragma once

#include "pyapi/call.hpp"

namespace pyapi {

// Closes `file` while an exception is on its way out, keeping that exception
// (as a `with` block would, minus the chaining of a second failure).
inline void close_keeping_error(Borrowed file) noexcept {
    SavedError saved;
    if (PyObject* result = PyObject_CallMethod(file.get(), "close", nullptr)) {
        Py_DECREF(result);
    } else {
        PyErr_Clear();
    }
}

// `with file: body(file)`: the file is closed whatever happens; a failure of
// the body wins over one of close().
template <class Body>
void with_file(const Ref& file, Body&& body) {
    try {
        body(Borrowed(file));
    } catch (...) {
        rethrow_if_forced_unwind();
        set_error_from_current_exception();
        close_keeping_error(file);
        throw PythonError{};
    }
    call_method(file, "close");
}

}  // namespace pyapi
