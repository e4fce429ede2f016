// The installer's five module functions, as the C entry points module.cpp
// binds. Each takes the module itself as `self`: `open` and `print` are looked
// up in the module's namespace, then among the built-in names, at every call.
#pragma once

#include "pyapi/ref.hpp"

namespace tessaro::installer {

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
