// Helpers for an exec slot that binds a module's names one by one.
#pragma once

#include "pyapi/call.hpp"

namespace pyapi {

inline void bind(Borrowed module, const char* name, const Ref& value) {
    check(PyModule_AddObjectRef(module.get(), name, value.get()));
}

// A built-in function bound to `module`: its __qualname__ is the bare name and
// its __module__ the module's name. `def` must have static storage.
inline Ref make_function(PyMethodDef& def, Borrowed module) {
    Ref module_name = owned(PyModule_GetNameObject(module.get()));
    return owned(PyCFunction_NewEx(&def, module.get(), module_name.get()));
}

inline void bind_function(Borrowed module, PyMethodDef& def) {
    bind(module, def.ml_name, make_function(def, module));
}

// The definition of a module that keeps no state of its own (m_size 0, so
// nothing to traverse, clear or free). `methods` and `slots` may be null.
inline PyModuleDef module_definition(const char* name, const char* doc, PyMethodDef* methods,
                                     PyModuleDef_Slot* slots) {
    return {.m_base = PyModuleDef_HEAD_INIT, .m_name = name, .m_doc = doc, .m_size = 0, .m_methods = methods,
            .m_slots = slots, .m_traverse = nullptr, .m_clear = nullptr, .m_free = nullptr};
}

// Casts a C function of any of the METH_* shapes to the slot type of PyMethodDef.
template <class Function>
PyCFunction method_cast(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function));
}

// Has the interpreter's atexit call note_exit_begun() (ref.hpp) when it
// starts to end: the first step of every exec slot.
inline void watch_for_exit() {
    static PyMethodDef def = {"note_exit_begun", method_cast(+[](PyObject*, PyObject*) -> PyObject* {
                                  note_exit_begun();
                                  Py_RETURN_NONE;
                              }),
                              METH_NOARGS, "Marks the start of the interpreter's exit for the module's releases."};
    call_method(import("atexit"), "register", owned(PyCFunction_New(&def, nullptr)));
}

}  // namespace pyapi
