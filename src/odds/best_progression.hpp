// tessaro_odds.best_progression, bound in module.cpp's method table.
#pragma once

#include <Python.h>

namespace tessaro::odds {

PyObject* best_progression(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

}  // namespace tessaro::odds
