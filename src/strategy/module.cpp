// Module definition of Tessaro_Dozens: multi-phase initialisation whose exec
// step binds, in this order, the host's Spinwright, the standard modules, the
// host's Live_Graph and the public callables. No attribute of a host module is
// read while loading, so the host may import this module while its own main
// module is still initialising.
#include "core/rules/ladder.hpp"
#include "pyapi/module.hpp"
#include "strategy/docstrings.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/support_mailbox.hpp"

namespace {

namespace docstrings = tessaro::docstrings;
using pyapi::method_cast;

// Bound in this order by exec, after the modules.
PyMethodDef public_callables[] = {
    {"read_data_from_file", method_cast(tessaro::read_data_from_file), METH_O, docstrings::read_data_from_file},
    {"process_data", method_cast(tessaro::process_data), METH_O, docstrings::process_data},
    {"Tessaro_Dozens_Strategy", method_cast(tessaro::Tessaro_Dozens_Strategy), METH_FASTCALL | METH_KEYWORDS,
     docstrings::strategy},
    {"Tessaro_Dozens_Simulator", method_cast(tessaro::Tessaro_Dozens_Simulator), METH_FASTCALL | METH_KEYWORDS,
     docstrings::simulator},
    {"Tessaro_Dozens_Percentage", method_cast(tessaro::Tessaro_Dozens_Percentage), METH_FASTCALL | METH_KEYWORDS,
     docstrings::percentage},
    {"Tessaro_Dozens_Optimal_Base_Unit", method_cast(tessaro::Tessaro_Dozens_Optimal_Base_Unit),
     METH_FASTCALL | METH_KEYWORDS, docstrings::optimal_base_unit},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        using pyapi::bind;
        using pyapi::import;
        pyapi::watch_for_exit();
        bind(module, "Spinwright", import("Spinwright"));
        bind(module, "time", import("time"));
        bind(module, "random", import("random"));
        bind(module, "os", import("os"));
        bind(module, "json", import("json"));
        bind(module, "datetime", pyapi::attr(import("datetime"), "datetime"));
        bind(module, "Live_Graph", import("Live_Graph"));
        for (PyMethodDef& def : public_callables) pyapi::bind_function(module, def);
        tessaro::resolve_support_mailbox();
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    // Sub-interpreters sharing the main one's lock may load it too: its
    // process-wide pieces are the spin generator, shared under a lock of its
    // own, and the report's sender, written once at the first load.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = pyapi::module_definition(
    "Tessaro_Dozens",
    tessaro::docstrings::module,
    nullptr, slots);

}  // namespace

PyMODINIT_FUNC PyInit_Tessaro_Dozens() { return PyModuleDef_Init(&definition); }
