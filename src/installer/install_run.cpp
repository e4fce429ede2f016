// The install run: the paths of the host's page and script, then the four
// insertions. Every name is read back from the module's namespace, as module
// code would, so a replaced block is the one used.
//
// The page is the host's, and a host that crashes, is killed, runs out of
// memory, starts twice at once or meets another program editing the page
// must still find a page that works. So:
// - One install run at a time per page folder: it holds an exclusive lock on
//   index.html.lock beside the page for its whole run, and it looks for the
//   blocks already there under that lock, in the text it will rewrite. A lock
//   file that is not a regular file leaves the page as it is.
// - Each file is read once, gets its insertions in memory and is written
//   once, whole or not at all (a synced temporary file renamed over it, see
//   src/platform), and only while it is still the version read: when another
//   program changed it meanwhile, it is read and edited again. The lines each
//   step prints wait until the attempt that counts is known.
// - A check that cannot be made (no memory) leaves its file as it is: "does
//   not hold the block" would insert it twice. So does an anchor that shares
//   its line with other text (a one-line page): the blocks are made for a page
//   laid out a line an element.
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

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

// Whether `text` holds the block's exact text. A block that is not a str
// holds nowhere (its insertion says why); a check that cannot be made (no
// memory for the block's bytes) raises, never answers "no": that answer
// would insert the block a second time.
bool holds(const std::string& text, Borrowed block) {
    if (!PyUnicode_Check(block.get())) return false;
    return text.find(Utf8(block).view()) != std::string::npos;
}

// One file's part of the install run, in memory: its text with the
// insertions, and the lines its steps print, kept until the attempt that
// counts is known (a file another program changes is edited again).
struct FileEdit {
    std::optional<std::string> text;  // none when the file is left as it is
    ReadVersion version;
    std::vector<Ref> lines;
    int inserted = 0;
    bool in_place = false;  // the file holds this edit: written, or nothing to write
};

// What keeps a file with insertions from being written: a line saying why,
// or an empty Ref. Looks at the edited text (and may raise: the file is then
// left as it is, its failure printed for each insertion).
using Veto = std::function<Ref(const FileEdit&)>;

Ref shared_anchor_line(const InstallStep& step) {
    return pyapi::owned(PyUnicode_FromFormat("Code not added to %s: the line holding '%U' also holds other text.",
                                             step.file, pyapi::to_py(step.anchor).get()));
}

FileEdit edit(Borrowed module, Borrowed path, std::span<const InstallStep> steps) {
    FileEdit file;
    std::vector<Ref> blocks;
    for (const InstallStep& step : steps) blocks.push_back(pyapi::global(module, step.block));
    if (Ref failure = failure_of([&] { file.text = read_text(module, path, &file.version); })) {
        file.lines.assign(steps.size(), failure_line(failure));
        return file;
    }
    Ref undecided = failure_of([&] {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const InstallStep& step = steps[i];
            if (holds(*file.text, blocks[i])) continue;
            if (core::anchor_line(*file.text, step.anchor) == core::AnchorLine::shared) {
                // Not the layout the blocks are made for: they would land
                // inside another element's line, or after the page's end.
                file.lines.assign(1, shared_anchor_line(step));
                file.text.reset();
                return;
            }
            Ref anchor = pyapi::to_py(step.anchor);
            if (Ref failure = failure_of([&] {
                    if (insert_into_text(step.operation, step.placement, *file.text, blocks[i], anchor)) {
                        ++file.inserted;
                    } else {
                        file.lines.push_back(not_found_line(anchor));
                    }
                })) {
                file.lines.push_back(failure_line(failure));
            }
        }
    });
    if (undecided) {
        file.lines.assign(steps.size(), failure_line(undecided));
        file.text.reset();
    }
    if (!file.text) file.inserted = 0;
    return file;
}

// The file's insertions, written whole: read, edited and checked again when
// another program changed the file since it was read. Prints the file's
// lines; a failure to write (or a veto's) is printed once for each insertion
// it loses, as each insertion writing its own would. The edit of the attempt
// that counts, with its text when it was written or had nothing to write.
FileEdit install_into(Borrowed module, Borrowed path, std::span<const InstallStep> steps, const Veto& veto) {
    for (int attempt = 1;; ++attempt) {
        FileEdit file = edit(module, path, steps);
        const auto finish = [&](bool in_place, const Ref& failure) {
            if (failure) {
                for (int i = 0; i < file.inserted; ++i) file.lines.push_back(failure_line(failure));
            }
            for (const Ref& line : file.lines) print(module, line);
            file.text.reset();
            file.in_place = in_place;
            return std::move(file);
        };
        if (!file.text) return finish(false, Ref());
        Ref vetoed;
        if (Ref failure = failure_of([&] { vetoed = veto(file); })) return finish(false, failure);
        if (vetoed) {
            file.lines.push_back(vetoed);
            return finish(false, Ref());
        }
        if (file.inserted == 0) return finish(true, Ref());
        bool written = false;
        const Ref failure =
            failure_of([&] { written = write_text(module, path, std::move(*file.text), file.version); });
        if (failure) return finish(false, failure);
        if (written) return finish(true, Ref());
        if (attempt == edit_attempts) return finish(false, failure_of([&] { raise_kept_changing(path); }));
    }
}

void install_blocks(Borrowed module, Borrowed page_path, Borrowed script_path) {
    bool page_has_fields = false;
    const FileEdit page = install_into(module, page_path, page_steps, [&](const FileEdit& file) {
        page_has_fields = holds(*file.text, pyapi::global(module, "code2"));
        return Ref();
    });
    const bool page_in_place = page.in_place;
    install_into(module, script_path, script_steps, [&](const FileEdit& file) {
        if (file.inserted == 0) return Ref();
        if (!page_in_place || !page_has_fields) {
            return pyapi::to_py(
                "Code not added to scripts.js: index.html does not hold the option fields its toggle function "
                "reads.");
        }
        if (holds(*file.text, pyapi::global(module, "code3")) && !holds(*file.text, pyapi::global(module, "code4"))) {
            return pyapi::to_py(
                "Code not added to scripts.js: the toggle call would stand without the toggle function.");
        }
        return Ref();
    });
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
        case platform::PageLock::Outcome::not_regular:
            // A link to elsewhere, a FIFO, a folder: not ours to open, let alone lock.
            pyapi::call(pyapi::global(module, "print"),
                        pyapi::owned(PyUnicode_FromFormat("The page was left as it is: %R is %s, not a regular file.",
                                                          lock_path.get(), lock->kind())));
            return;
        case platform::PageLock::Outcome::held:
            remove_stale_temporaries(page_path, script_path);
            break;
        case platform::PageLock::Outcome::interrupted:  // raised by wait_for_page_lock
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
    std::unique_ptr<platform::PageLock> lock;
    {
        // The host's other threads run while this one waits, and Ctrl-C
        // (any signal handler that raises) ends the wait.
        pyapi::ReleasedGil released;
        lock = std::make_unique<platform::PageLock>(lock_file, lock_wait, [&] { return released.signal_raised(); });
    }
    if (lock->outcome() == platform::PageLock::Outcome::interrupted) pyapi::throw_error();
    return lock;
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
