// The install run: the paths of the host's page and script, then the four
// insertions. Every name is read back from the module's namespace, as module
// code would, so a replaced operation or block is the one used.
#include "installer/install_run.hpp"

#include "installer/blocks.hpp"
#include "installer/text_file.hpp"
#include "pyapi/module.hpp"

namespace tessaro::installer {
namespace {

// Whether the file at `path` holds `block` already. Not only where the
// insertion would put it: another strategy's installer with the same anchor
// may have put its own block in between since. A file that cannot be read
// counts as not patched: the insertion then says why.
bool already_holds(pyapi::Borrowed module, pyapi::Borrowed path, pyapi::Borrowed block) {
    return pyapi::except_exception(
        [&] { return pyapi::check(PyUnicode_Contains(read_text(module, path).text.get(), block.get())) == 1; },
        [] { return false; });
}

struct InstallStep {
    const char* operation;
    const char* file;
    const char* block;
    std::string_view anchor;
};

constexpr InstallStep install_steps[] = {
    {"add_code_after_line", "file_path_html", "code1", strategy_entry_anchor},
    {"add_code_after_two_lines", "file_path_html", "code2", option_fields_anchor},
    {"add_code_after_line", "file_path_js", "code3", toggle_call_anchor},
    {"add_code_after_three_lines", "file_path_js", "code4", toggle_function_anchor},
};

}  // namespace

void install_run(pyapi::Borrowed module) {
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
    // start: a block the file already holds is left alone, so the page holds
    // one copy of each block however often this runs. A failed step has
    // printed its message; the next one still runs.
    for (const InstallStep& step : install_steps) {
        Ref path = global(module, step.file);
        Ref block = global(module, step.block);
        if (already_holds(module, path, block)) continue;
        pyapi::call(global(module, step.operation), path, block, step.anchor);
    }
}

}  // namespace tessaro::installer
