// The installer's five module functions, as the C entry points module.cpp
// binds. Each takes the module itself as `self`: `open` and `print` are looked
// up in the module's namespace, then among the built-in names, at every call.
#pragma once

#include "installer/line_edit.hpp"
#include "pyapi/error.hpp"

#include <string>

namespace tessaro::installer {

// Runs `body`; a failure of the `Exception` family (a C++ one as the
// runtime's error it stands for: MemoryError for std::bad_alloc) is returned,
// null when there was none. Interruptions (KeyboardInterrupt, SystemExit) go
// through.
template <class Body>
pyapi::Ref failure_of(Body&& body);

// Runs `body`; a failure of the `Exception` family is reported by the printed
// line "An error occurred: <its text>" instead of being raised, like
// `except Exception as e: print(f"An error occurred: {e}")`. True when `body`
// completed.
template <class Body>
bool printing_failures(pyapi::Borrowed module, Body&& body);

// "An error occurred: <text of `failure`>".
pyapi::Ref failure_line(pyapi::Borrowed failure);

// "Target line '<target_line>' not found in file. Code not added."
pyapi::Ref not_found_line(pyapi::Borrowed target_line);

// Prints `line` through the `print` that `module`'s code would see.
void print(pyapi::Borrowed module, pyapi::Borrowed line);

// TypeError, as the runtime words it, unless `value` is a str.
void require_text(const char* function, const char* parameter, pyapi::Borrowed value);

// The insertion of `function` done on `text` in memory: true when `block`
// was placed, false when no line holds the anchor (`text` is then as it
// was); what the insertion reports as an error is raised.
bool insert_into_text(const char* function, core::Placement placement, std::string& text,
                      pyapi::Borrowed code_to_add, pyapi::Borrowed target_line);

// Insert a block after the first line containing an anchor text. They never
// raise for a failure of their work: each prints one line saying what went
// wrong and returns None. Wrong argument counts or names raise TypeError.
PyObject* add_code_after_line(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* add_code_after_two_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames);
PyObject* add_code_after_three_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames);

// Remove marked blocks of div elements or braces. Every failure is raised.
PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames);
PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames);

}  // namespace tessaro::installer

namespace tessaro::installer {

template <class Body>
pyapi::Ref failure_of(Body&& body) {
    try {
        body();
        return pyapi::Ref();
    } catch (...) {
        pyapi::rethrow_if_forced_unwind();
        pyapi::set_error_from_current_exception();
    }
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw pyapi::PythonError{};
    return pyapi::Ref::steal(PyErr_GetRaisedException());
}

template <class Body>
bool printing_failures(pyapi::Borrowed module, Body&& body) {
    const pyapi::Ref failure = failure_of(body);
    if (!failure) return true;
    print(module, failure_line(failure));
    return false;
}

}  // namespace tessaro::installer
