// Module definition of Tessaro_Dozens: multi-phase initialisation whose exec
// step binds the host modules, the standard modules and the public callables,
// in that order. No attribute of a host module is read while loading, so the
// host may import this module while its own main module is still initialising.
#include "core/ladder.hpp"
#include "pyapi/module.hpp"
#include "strategy/functions.hpp"
#include "strategy/support_mailbox.hpp"

namespace {

using pyapi::method_cast;

PyDoc_STRVAR(read_data_from_file_doc, "read_data_from_file($module, file_path, /)\n--\n\n");

PyDoc_STRVAR(strategy_doc,
             "Tessaro_Dozens_Strategy($module, /, casino, table, currency, base_unit, initial_balance,"
             " goal, max_loss, number, to_addr, version, liveStats)\n--\n\n");

PyDoc_STRVAR(process_data_doc,
             "process_data($module, data, /)\n--\n\n"
             "Normalise a saved strategy form into the settings (mode, progression, extra).\n"
             "\n"
             "Reads four keys of the mapping `data`; a key that is missing, None or blank\n"
             "falls back to its default:\n"
             "  td_mode         'hot', 'ftw' or 'static' (default 'hot')\n"
             "  td_progression  the stake multipliers, e.g. '2,4,6' or a list\n"
             "                  (default [" TESSARO_DEFAULT_PROGRESSION_TEXT "])\n"
             "  td_dynamic      hot mode's auto-switch flag (default True)\n"
             "  td_static_pair  static mode's two dozens, e.g. '1,3'\n"
             "\n"
             "Returns (mode, progression, extra): progression is a list of floats or the\n"
             "default list of ints; extra is the auto-switch flag in 'hot' mode, the list\n"
             "of two distinct dozens (1 to 3) in 'static' mode and None in 'ftw' mode.");

PyDoc_STRVAR(simulator_doc, "Tessaro_Dozens_Simulator($module, /, base_unit, initial_balance, goal, max_loss)\n--\n\n");
PyDoc_STRVAR(percentage_doc,
             "Tessaro_Dozens_Percentage($module, /, base_unit, initial_balance, goal, max_loss, *args, **kwargs)"
             "\n--\n\n");
PyDoc_STRVAR(optimal_base_unit_doc,
             "Tessaro_Dozens_Optimal_Base_Unit($module, /, casino, table, currency, initial_balance, goal, max_loss,"
             " *args, **kwargs)\n--\n\n");

// Bound in this order by exec, after the modules.
PyMethodDef public_callables[] = {
    {"read_data_from_file", method_cast(tessaro::read_data_from_file), METH_O, read_data_from_file_doc},
    {"process_data", method_cast(tessaro::process_data), METH_O, process_data_doc},
    {"Tessaro_Dozens_Strategy", method_cast(tessaro::Tessaro_Dozens_Strategy), METH_FASTCALL | METH_KEYWORDS,
     strategy_doc},
    {"Tessaro_Dozens_Simulator", method_cast(tessaro::Tessaro_Dozens_Simulator), METH_FASTCALL | METH_KEYWORDS,
     simulator_doc},
    {"Tessaro_Dozens_Percentage", method_cast(tessaro::Tessaro_Dozens_Percentage), METH_FASTCALL | METH_KEYWORDS,
     percentage_doc},
    {"Tessaro_Dozens_Optimal_Base_Unit", method_cast(tessaro::Tessaro_Dozens_Optimal_Base_Unit),
     METH_FASTCALL | METH_KEYWORDS, optimal_base_unit_doc},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        using pyapi::bind;
        using pyapi::import;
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
    // Sub-interpreters sharing the main one's lock may load it too: its only
    // process-wide piece, the spin generator, is shared under a lock of its own.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Tessaro_Dozens",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Tessaro_Dozens() { return PyModuleDef_Init(&definition); }
