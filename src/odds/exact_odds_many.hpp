// tessaro_odds.exact_odds_many, bound in module.cpp's method table.
#pragma once

#include <Python.h>

namespace tessaro::odds {

PyObject* exact_odds_many(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

}  // namespace tessaro::odds
