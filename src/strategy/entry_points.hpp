// The module's public callables, as the C entry points that module.cpp binds.
// Each takes the module itself as `self`, so that every name it uses is looked
// up in the module's namespace at the moment of use.
#pragma once

#include "pyapi/module.hpp"

namespace tessaro {

PyObject* read_data_from_file(PyObject* module, PyObject* file_path);
PyObject* process_data(PyObject* module, PyObject* data);
PyObject* Tessaro_Dozens_Strategy(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Tessaro_Dozens_Simulator(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Tessaro_Dozens_Percentage(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Tessaro_Dozens_Optimal_Base_Unit(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                           PyObject* kwnames);

// Whether `candidate`, a name's value in the namespace, is still this module's
// own built-in `function`: the module then calls it in C++ rather than
// through the runtime.
template <class Function>
bool is_own_function(pyapi::Borrowed candidate, PyObject* module, Function function) {
    return PyCFunction_Check(candidate.get()) &&
           PyCFunction_GET_FUNCTION(candidate.get()) == pyapi::method_cast(function) &&
           PyCFunction_GET_SELF(candidate.get()) == module;
}

}  // namespace tessaro
