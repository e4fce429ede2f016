// The installer's five module functions, as the C entry points module.cpp
// binds. Each takes the module itself as `self`: `open` and `print` are looked
// up in the module's namespace, then among the built-in names, at every call.
#pragma once

#include "installer/line_edit.hpp"
#include "pyapi/error.hpp"

#include <string>

namespace tessaro::installer {

// Runs `body`; a failure of the `Exception` family is reported by the printed
// line "An error occurred: <its text>" instead of being raised, like
// `except Exception as e: print(f"An error occurred: {e}")`. Interruptions
// (KeyboardInterrupt, SystemExit) go through. True when `body` completed.
template <class Body>
bool printing_failures(pyapi::Borrowed module, Body&& body);

// TypeError, as the runtime words it, unless `value` is a str.
void require_text(const char* function, const char* parameter, pyapi::Borrowed value);

// Prints "An error occurred: <text of the exception that is set>" and clears it.
void print_failure(pyapi::Borrowed module);

// The insertion of `function` done on `text` in memory: true when `block`
// was placed. A missing anchor prints its line and leaves `text` as it was;
// what the insertion reports as an error is raised.
bool insert_into_text(pyapi::Borrowed module, const char* function, core::Placement placement, std::string& text,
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
bool printing_failures(pyapi::Borrowed module, Body&& body) {
    try {
        body();
        return true;
    } catch (const pyapi::ForcedUnwind&) {
        throw;
    } catch (...) {
        pyapi::set_error_from_current_exception();
    }
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw pyapi::PythonError{};
    print_failure(module);
    return false;
}

}  // namespace tessaro::installer
