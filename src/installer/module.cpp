// Module definition of Add_strategy_Tessaro_Dozens. Importing the module is
// the install run: its exec step binds the module's names one by one, in the
// order a reader of the namespace expects (os, sys, the five operations, the
// four blocks, the paths), then writes the four blocks into the host's
// settings page and page script. The import succeeds whatever the insertions
// report; nothing is undone if a later one fails.
#include "installer/blocks.hpp"
#include "core/line_edit.hpp"
#include "installer/operations.hpp"
#include "installer/text_file.hpp"
#include "pyapi/module.hpp"

namespace {

namespace installer = tessaro::installer;
namespace line_edit = tessaro::line_edit;
using pyapi::method_cast;

PyDoc_STRVAR(add_code_after_line_doc, "add_code_after_line($module, file_path, code_to_add, target_line)\n--\n\n");
PyDoc_STRVAR(add_code_after_two_lines_doc,
             "add_code_after_two_lines($module, file_path, code_to_add, target_line)\n--\n\n");
PyDoc_STRVAR(add_code_after_three_lines_doc,
             "add_code_after_three_lines($module, file_path, code_to_add, target_line)\n--\n\n");

// After the signature, the texts that __doc__ shows, indented like the body of
// a function definition.
PyDoc_STRVAR(delete_blocks_from_html_file_doc,
             "delete_blocks_from_html_file($module, file_path, start_markers)\n--\n\n"
             "\n"
             "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
             "    until the corresponding closing tag.\n"
             "    \n"
             "    :param file_path: Path to the HTML file.\n"
             "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
             "    ");
PyDoc_STRVAR(delete_blocks_from_js_file_doc,
             "delete_blocks_from_js_file($module, file_path, start_markers)\n--\n\n"
             "\n"
             "    Removes all blocks of code in a file starting with any marker in start_markers until the next "
             "closing brace.\n"
             "    \n"
             "    :param file_path: Path to the JavaScript file.\n"
             "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
             "    ");

constexpr int fastcall = METH_FASTCALL | METH_KEYWORDS;

// Bound by exec, in this order, after os and sys. Not the definition's method
// table: that would bind them before exec, ahead of the modules.
PyMethodDef operations[] = {
    {"add_code_after_line", method_cast(installer::add_code_after_line), fastcall, add_code_after_line_doc},
    {"add_code_after_two_lines", method_cast(installer::add_code_after_two_lines), fastcall,
     add_code_after_two_lines_doc},
    {"add_code_after_three_lines", method_cast(installer::add_code_after_three_lines), fastcall,
     add_code_after_three_lines_doc},
    {"delete_blocks_from_html_file", method_cast(installer::delete_blocks_from_html_file), fastcall,
     delete_blocks_from_html_file_doc},
    {"delete_blocks_from_js_file", method_cast(installer::delete_blocks_from_js_file), fastcall,
     delete_blocks_from_js_file_doc},
};

// Whether `block` already stands where the insertion would put it. A file
// that cannot be read counts as not patched: the insertion then says why.
bool already_in_place(PyObject* module, const pyapi::Ref& path, const pyapi::Ref& block, std::string_view anchor,
                      line_edit::Placement placement) {
    return pyapi::except_exception(
        [&] {
            const installer::Utf8 text(installer::read_text(module, path));
            const installer::Utf8 block_text(block);
            const auto lines = line_edit::split_lines(text.view());
            return line_edit::block_follows_anchor(lines, block_text.view(), anchor, placement);
        },
        [] { return false; });
}

struct InstallStep {
    const char* operation;
    const char* file;
    const char* block;
    std::string_view anchor;
    line_edit::Placement placement;  // the one `operation` uses
};

constexpr InstallStep install_steps[] = {
    {"add_code_after_line", "file_path_html", "code1", installer::strategy_entry_anchor,
     line_edit::Placement::after_line},
    {"add_code_after_two_lines", "file_path_html", "code2", installer::option_fields_anchor,
     line_edit::Placement::after_two_lines},
    {"add_code_after_line", "file_path_js", "code3", installer::toggle_call_anchor,
     line_edit::Placement::after_line},
    {"add_code_after_three_lines", "file_path_js", "code4", installer::toggle_function_anchor,
     line_edit::Placement::after_three_lines},
};

// Every name is read back from the module's namespace, as module code would.
void install_run(PyObject* module) {
    using pyapi::Ref;
    using pyapi::call_method;
    using pyapi::global;

    Ref os_path = pyapi::attr(global(module, "os"), "path");
    // A frozen host unpacks its files, the page among them, into sys._MEIPASS;
    // otherwise the page lies next to this module's file.
    Ref module_folder = call_method(os_path, "dirname", call_method(os_path, "abspath", global(module, "__file__")));
    Ref base_path = pyapi::optional_attr(global(module, "sys"), "_MEIPASS");
    pyapi::bind(module, "base_path", base_path ? base_path : module_folder);
    pyapi::bind(module, "file_path_html", call_method(os_path, "join", global(module, "base_path"), "index.html"));
    pyapi::bind(module, "file_path_js", call_method(os_path, "join", global(module, "base_path"), "scripts.js"));

    // Each step reads its file afresh, so it sees what the steps before wrote.
    // A host that keeps its page between starts imports the module at every
    // start: a block already in its place is left alone, so the page holds one
    // copy of each block however often this runs. A failed step has printed
    // its message; the next one still runs.
    for (const InstallStep& step : install_steps) {
        Ref path = global(module, step.file);
        Ref block = global(module, step.block);
        if (already_in_place(module, path, block, step.anchor, step.placement)) continue;
        pyapi::call(global(module, step.operation), path, block, step.anchor);
    }
}

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        using pyapi::bind;
        using pyapi::to_py;
        bind(module, "os", pyapi::import("os"));
        bind(module, "sys", pyapi::import("sys"));
        for (PyMethodDef& def : operations) pyapi::bind_function(module, def);
        bind(module, "code1", to_py(installer::code1));
        bind(module, "code2", to_py(installer::code2));
        bind(module, "code3", to_py(installer::code3));
        bind(module, "code4", to_py(installer::code4));
        install_run(module);
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    // A sub-interpreter may import it too: the install run keeps no state and
    // finds the blocks an earlier import wrote in place. Interpreters with a
    // GIL of their own are refused, so two install runs never overlap.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Add_strategy_Tessaro_Dozens",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Tessaro_Dozens() { return PyModuleDef_Init(&definition); }
