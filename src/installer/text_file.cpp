#include "installer/text_file.hpp"

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

// Closes `file` while an exception is on its way out, keeping that exception
// (as a `with` block would, minus the chaining of a second failure).
void close_after_failure(Borrowed file) noexcept {
    pyapi::SavedError saved;
    PyObject* result = PyObject_CallMethod(file.get(), "close", nullptr);
    if (result == nullptr) {
        PyErr_Clear();
    } else {
        Py_DECREF(result);
    }
}

// Runs `body(file)` and closes the file whatever happens.
template <class Body>
Ref with_file(Ref file, Body&& body) {
    Ref result;
    try {
        result = body(file);
    } catch (...) {
        pyapi::detail::set_from_current_cxx_exception();
        close_after_failure(file);
        throw pyapi::PythonError{};
    }
    pyapi::call_method(file, "close");
    return result;
}

}  // namespace

Ref read_text(Borrowed module, Borrowed path) {
    Ref file = pyapi::call(pyapi::global(module, "open"), path);
    return with_file(file, [](Borrowed f) { return pyapi::call_method(f, "read"); });
}

void write_text(Borrowed module, Borrowed path, Borrowed text) {
    // A text wrapper made without arguments resolves the encoding, the error
    // handler and the line separator exactly as open(path, "w") does.
    Ref io = pyapi::import("io");
    Ref buffer = pyapi::call_method(io, "BytesIO");
    Ref wrapper = pyapi::call(pyapi::attr(io, "TextIOWrapper"), buffer);
    pyapi::call_method(wrapper, "write", text);
    pyapi::call_method(wrapper, "flush");
    Ref encoded = pyapi::call_method(buffer, "getvalue");

    Ref file = pyapi::call(pyapi::global(module, "open"), path, "wb");
    with_file(file, [&](Borrowed f) { return pyapi::call_method(f, "write", encoded); });
}

}  // namespace tessaro::installer
