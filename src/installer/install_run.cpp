// The install run: the paths of the host's page and script, then the four
// insertions. Every name is read back from the module's namespace, as module
// code would, so a replaced block is the one used.
//
// The page is the host's, and a host that crashes, is killed or starts twice
// at once must still find a page that works. So:
// - One install run at a time per page folder: it holds an exclusive lock on
//   index.html.lock beside the page for its whole run, and it looks for the
//   blocks already there under that lock, in the text it will rewrite.
// - Each file is read once, gets its insertions in memory (each printing its
//   line as the insertion functions would) and is written once, whole or not
//   at all (a synced temporary file renamed over it, see src/platform).
// - The page goes first, and the script only where the page holds the option
//   fields that the toggle function reads, and only with the toggle function
//   beside the toggle call: a half install is a page with fields that nothing
//   shows yet, never a script that throws at load. The next start finishes it.
#include "installer/install_run.hpp"

#include "installer/blocks.hpp"
#include "installer/operations.hpp"
#include "installer/text_file.hpp"
#include "platform/page_files.hpp"
#include "pyapi/gil.hpp"
#include "pyapi/module.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

bool holds(const std::string& text, Borrowed block) {
    return pyapi::except_exception([&] { return text.find(Utf8(block).view()) != std::string::npos; },
                                   [] { return false; });
}

// Runs `body`; a failure of the `Exception` family is returned (null when
// there was none), any other goes on.
template <class Body>
Ref failure_of(Body&& body) {
    try {
        body();
        return Ref();
    } catch (const pyapi::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        return Ref::steal(PyErr_GetRaisedException());
    }
}

void print_failure(Borrowed module, const Ref& failure) {
    PyErr_SetRaisedException(Ref(failure).release());
    installer::print_failure(module);
}

// One file's insertions in memory. `text` is empty when the file could not
// be read; each step then prints that failure, as each insertion would.
struct FileEdit {
    std::optional<std::string> text;
    int inserted = 0;
};

FileEdit edit(Borrowed module, Borrowed path, std::span<const InstallStep> steps) {
    FileEdit file;
    Ref read_failure = failure_of([&] { file.text = read_text(module, path); });
    for (const InstallStep& step : steps) {
        Ref block = pyapi::global(module, step.block);
        if (!file.text) {
            print_failure(module, read_failure);
            continue;
        }
        if (holds(*file.text, block)) continue;
        printing_failures(module, [&] {
            if (insert_into_text(module, step.operation, step.placement, *file.text, block, pyapi::to_py(step.anchor))) {
                ++file.inserted;
            }
        });
    }
    return file;
}

// Writes the file's insertions, using its text up; a failure is printed once
// for each insertion it loses, as each insertion writing its own would. True
// when written.
bool write(Borrowed module, Borrowed path, FileEdit& file) {
    Ref failure = failure_of([&] { write_text(module, path, std::move(*file.text)); });
    file.text.reset();
    if (!failure) return true;
    for (int i = 0; i < file.inserted; ++i) print_failure(module, failure);
    return false;
}

void print(Borrowed module, const char* line) { pyapi::print_line(module, line); }

void install_blocks(Borrowed module, Borrowed page_path, Borrowed script_path) {
    FileEdit page = edit(module, page_path, page_steps);
    const bool page_has_fields = page.text && holds(*page.text, pyapi::global(module, "code2"));
    const bool page_written = page.inserted == 0 || write(module, page_path, page);

    FileEdit script = edit(module, script_path, script_steps);
    if (script.inserted == 0) return;
    if (!page_written || !page_has_fields) {
        print(module, "Code not added to scripts.js: index.html does not hold the option fields its toggle "
                      "function reads.");
        return;
    }
    if (holds(*script.text, pyapi::global(module, "code3")) && !holds(*script.text, pyapi::global(module, "code4"))) {
        print(module, "Code not added to scripts.js: the toggle call would stand without the toggle function.");
        return;
    }
    write(module, script_path, script);
}

// Under the folder's lock when it can be had: see the top of this file.
void install_files(Borrowed module, Borrowed page_path, Borrowed script_path, Borrowed lock_path) {
    const std::unique_ptr<platform::PageLock> lock = wait_for_page_lock(lock_path);
    switch (lock->outcome()) {
        case platform::PageLock::Outcome::busy:
            pyapi::call(pyapi::global(module, "print"),
                        pyapi::owned(PyUnicode_FromFormat(
                            "The page was left as it is: another install run has held %R for %d seconds.",
                            lock_path.get(), static_cast<int>(lock_wait.count()))));
            return;
        case platform::PageLock::Outcome::held:
            remove_stale_temporaries(page_path, script_path);
            break;
        case platform::PageLock::Outcome::unavailable:
            // No lock file in a folder that cannot be written to (or is not
            // there): nobody can write the page either, and reading it needs
            // no lock, since it is only ever replaced whole. Each step says
            // what it could not do.
            break;
    }
    install_blocks(module, page_path, script_path);
}

}  // namespace

Ref path_in(Borrowed folder, const char* name) {
    return pyapi::call_method(pyapi::attr(pyapi::import("os"), "path"), "join", folder, name);
}

std::unique_ptr<platform::PageLock> wait_for_page_lock(Borrowed lock_path) {
    const std::filesystem::path lock_file = native_path(lock_path);
    pyapi::ReleasedGil released;  // the host's other threads run while this one waits
    return std::make_unique<platform::PageLock>(lock_file, lock_wait);
}

void remove_stale_temporaries(Borrowed page_path, Borrowed script_path) {
    for (Borrowed path : {page_path, script_path}) platform::remove_stale_temporaries(native_path(path));
}

void install_run(Borrowed module) {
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

    Ref page_path = global(module, "file_path_html");
    Ref script_path = global(module, "file_path_js");
    Ref lock_path = call_method(os_path, "join", global(module, "base_path"), "index.html.lock");
    install_files(module, page_path, script_path, lock_path);
}

void install_in_folder(Borrowed module, Borrowed folder) {
    install_files(module, path_in(folder, "index.html"), path_in(folder, "scripts.js"),
                  path_in(folder, "index.html.lock"));
}

}  // namespace tessaro::installer
