// Module definition of Add_strategy_Tessaro_Dozens. Importing the module is
// the install run: its exec step binds the module's names one by one, in the
// order a reader of the namespace expects (os, sys, the five operations, the
// four blocks), then hands over to install_run.cpp, which binds the paths and
// writes the blocks into the host's settings page and page script. The import
// succeeds whatever the insertions report; nothing is undone if one fails.
#include "installer/blocks.hpp"
#include "installer/docstrings.hpp"
#include "installer/install_run.hpp"
#include "installer/operations.hpp"
#include "pyapi/module.hpp"

namespace {

namespace installer = tessaro::installer;
namespace docstrings = tessaro::installer::docstrings;
using pyapi::method_cast;

constexpr int fastcall = METH_FASTCALL | METH_KEYWORDS;

// Bound by exec, in this order, after os and sys. Not the definition's method
// table: that would bind them before exec, ahead of the modules.
PyMethodDef operations[] = {
    {"add_code_after_line", method_cast(installer::add_code_after_line), fastcall, docstrings::add_code_after_line},
    {"add_code_after_two_lines", method_cast(installer::add_code_after_two_lines), fastcall,
     docstrings::add_code_after_two_lines},
    {"add_code_after_three_lines", method_cast(installer::add_code_after_three_lines), fastcall,
     docstrings::add_code_after_three_lines},
    {"delete_blocks_from_html_file", method_cast(installer::delete_blocks_from_html_file), fastcall,
     docstrings::delete_blocks_from_html_file},
    {"delete_blocks_from_js_file", method_cast(installer::delete_blocks_from_js_file), fastcall,
     docstrings::delete_blocks_from_js_file},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        using pyapi::bind;
        using pyapi::to_py;
        pyapi::watch_for_exit();
        bind(module, "os", pyapi::import("os"));
        bind(module, "sys", pyapi::import("sys"));
        for (PyMethodDef& def : operations) pyapi::bind_function(module, def);
        bind(module, "code1", to_py(installer::code1));
        bind(module, "code2", to_py(installer::code2));
        bind(module, "code3", to_py(installer::code3));
        bind(module, "code4", to_py(installer::code4));
        installer::install_run(module);
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    // A sub-interpreter may import it too: the module keeps no state, and the
    // install run finds the blocks an earlier import wrote. Nothing here has
    // been made to run beside itself, so an interpreter with a GIL of its own
    // is refused.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = pyapi::module_definition(
    "Add_strategy_Tessaro_Dozens",
    tessaro::installer::docstrings::module,
    nullptr, slots);

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Tessaro_Dozens() { return PyModuleDef_Init(&definition); }
