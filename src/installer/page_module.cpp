// Module definition of tessaro_page: the installer's page code for the page
// tool (tools/page), with nothing done at import. The blocks and where they
// go come from installer/blocks.hpp; the reads, the whole-file replace, the
// lock and the install run are the installer's own (text_file.cpp,
// install_run.cpp), so the tool writes a page exactly as a start does.
#include "installer/blocks.hpp"
#include "installer/docstrings.hpp"
#include "installer/install_run.hpp"
#include "installer/operations.hpp"
#include "installer/text_file.hpp"
#include "pyapi/args.hpp"
#include "pyapi/module.hpp"

#include <memory>
#include <optional>

namespace {

namespace installer = tessaro::installer;
using pyapi::Borrowed;
using pyapi::Ref;
using pyapi::method_cast;

constexpr int fastcall = METH_FASTCALL | METH_KEYWORDS;

template <std::size_t N>
std::array<PyObject*, N> arguments(const char* function, const std::array<const char*, N>& names,
                                   PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::bind_arguments<N>(function, names, args, nargsf, kwnames);
}

void require_bytes(const char* function, const char* parameter, Borrowed value) {
    if (PyBytes_Check(value.get())) return;
    pyapi::raise(PyExc_TypeError, "%s() argument '%s' must be bytes, not %s", function, parameter,
                 Py_TYPE(value.get())->tp_name);
}

// A stamp as the tool holds it: a tuple of five ints, compared whole.
Ref stamp_tuple(const tessaro::platform::FileStamp& stamp) {
    return pyapi::owned(Py_BuildValue("(KKKLL)", static_cast<unsigned long long>(stamp.device),
                                      static_cast<unsigned long long>(stamp.file),
                                      static_cast<unsigned long long>(stamp.size),
                                      static_cast<long long>(stamp.modified), static_cast<long long>(stamp.changed)));
}

tessaro::platform::FileStamp stamp_from(Borrowed value) {
    unsigned long long device = 0, file = 0, size = 0;
    long long modified = 0, changed = 0;
    if (!PyTuple_Check(value.get()) ||
        !PyArg_ParseTuple(value.get(), "KKKLL", &device, &file, &size, &modified, &changed)) {
        PyErr_Clear();
        pyapi::raise(PyExc_TypeError, "replace() argument 'expected' must be a stamp that read() gave, not %R",
                     value.get());
    }
    return {device, file, size, modified, changed};
}

PyObject* read(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [path] = arguments<1>("read", {"path"}, args, nargsf, kwnames);
        tessaro::platform::FileStamp stamp;
        const std::string data = installer::read_file_bytes(path, &stamp);
        Ref bytes = pyapi::owned(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
        return pyapi::owned(PyTuple_Pack(2, bytes.get(), stamp_tuple(stamp).get()));
    });
}

PyObject* read_text(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [path] = arguments<1>("read_text", {"path"}, args, nargsf, kwnames);
        return installer::from_utf8(installer::read_text(module, path));
    });
}

PyObject* decode_text(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [data] = arguments<1>("decode_text", {"data"}, args, nargsf, kwnames);
        require_bytes("decode_text", "data", data);
        return installer::from_utf8(installer::decoded_text(
            std::string(PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data)))));
    });
}

PyObject* encode_text(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [text] = arguments<1>("encode_text", {"text"}, args, nargsf, kwnames);
        installer::require_text("encode_text", "text", text);
        return installer::encoded_text(std::string(installer::Utf8(text).view()));
    });
}

PyObject* replace(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [path, data, expected] = pyapi::bind_arguments<3>(
            "replace", {"path", "data", "expected"}, args, nargsf, kwnames,
            pyapi::Layout{.required = 2, .positional = 2});
        require_bytes("replace", "data", data);
        std::optional<tessaro::platform::FileStamp> version;
        if (expected != nullptr && expected != Py_None) version = stamp_from(expected);
        tessaro::platform::FileStamp written;
        const std::string_view bytes(PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
        if (!installer::replace_file_bytes(path, bytes, version ? &*version : nullptr, &written)) {
            return pyapi::none();
        }
        return stamp_tuple(written);
    });
}

const installer::InstallStep& step_of(Borrowed block) {
    installer::require_text("anchor_state", "block", block);
    const installer::Utf8 name(block);
    for (const installer::InstallStep& step : installer::install_steps) {
        if (name.view() == step.block) return step;
    }
    pyapi::raise(PyExc_ValueError, "anchor_state() argument 'block' must name a block (code1 to code4), not %R",
                 block.get());
}

PyObject* anchor_state(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [text, block] = arguments<2>("anchor_state", {"text", "block"}, args, nargsf, kwnames);
        installer::require_text("anchor_state", "text", text);
        const installer::InstallStep& step = step_of(block);
        switch (tessaro::core::anchor_line(installer::Utf8(text).view(), step.anchor)) {
            case tessaro::core::AnchorLine::missing:
                return pyapi::to_py("missing");
            case tessaro::core::AnchorLine::alone:
                return pyapi::to_py("alone");
            case tessaro::core::AnchorLine::shared:
                break;
        }
        return pyapi::to_py("shared");
    });
}

PyObject* install(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto [folder] = arguments<1>("install", {"folder"}, args, nargsf, kwnames);
        installer::install_in_folder(module, folder);
        return pyapi::none();
    });
}

// --- Lock: the install run's lock on a page folder, as a context manager ---------

struct LockObject {
    PyObject_HEAD
    tessaro::platform::PageLock* lock;
};

PyObject* lock_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return pyapi::entry_point([&] {
        static const char* keywords[] = {"folder", nullptr};
        PyObject* folder = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:Lock", const_cast<char**>(keywords), &folder)) {
            pyapi::throw_error();
        }
        Ref lock_path = installer::path_in(folder, "index.html.lock");
        std::unique_ptr<tessaro::platform::PageLock> lock = installer::wait_for_page_lock(lock_path);
        using Outcome = tessaro::platform::PageLock::Outcome;
        switch (lock->outcome()) {
            case Outcome::busy:
                pyapi::raise(PyExc_TimeoutError, "another install run has held %R for %d seconds", lock_path.get(),
                             static_cast<int>(installer::lock_wait.count()));
            case Outcome::not_regular:
                pyapi::raise(PyExc_OSError, "%R is %s, not a regular file", lock_path.get(), lock->kind());
            case Outcome::unavailable:
            case Outcome::interrupted:  // raised by wait_for_page_lock
                installer::raise_os_error(lock->error(), lock_path);
            case Outcome::held:
                break;
        }
        installer::remove_stale_temporaries(installer::path_in(folder, "index.html"),
                                            installer::path_in(folder, "scripts.js"));
        Ref self = pyapi::owned(type->tp_alloc(type, 0));
        reinterpret_cast<LockObject*>(self.get())->lock = lock.release();
        return self;
    });
}

void release(PyObject* self) {
    auto* object = reinterpret_cast<LockObject*>(self);
    delete object->lock;
    object->lock = nullptr;
}

void lock_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    release(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* lock_enter(PyObject* self, PyObject*) { return Py_NewRef(self); }

PyObject* lock_exit(PyObject* self, PyObject*) {
    release(self);
    return Py_NewRef(Py_False);
}

PyMethodDef lock_methods[] = {
    {"__enter__", lock_enter, METH_NOARGS, "__enter__($self, /)\n--\n\nThe lock itself."},
    {"__exit__", lock_exit, METH_VARARGS, "__exit__($self, /, *exception)\n--\n\nLets the lock go."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot lock_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(lock_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(lock_dealloc)},
    {Py_tp_methods, lock_methods},
    {Py_tp_doc, const_cast<char*>(
                    "Lock(folder)\n--\n\n"
                    "Holds the install run's lock on a folder of page files (its index.html.lock)\n"
                    "until the with block ends, waiting for it as a start does (Ctrl-C ends the\n"
                    "wait); TimeoutError when another install run held it for the whole wait,\n"
                    "OSError when the lock file is not a regular file or cannot be made. Taking\n"
                    "it removes the temporary files that killed writers of index.html and\n"
                    "scripts.js left.")},
    {0, nullptr},
};

PyType_Spec lock_spec = {
    .name = "tessaro_page.Lock",
    .basicsize = sizeof(LockObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = lock_slots,
};

// --- the blocks ---------------------------------------------------------------

const char* removal_of(const installer::InstallStep& step) {
    return std::string_view(step.file) == "index.html" ? "delete_blocks_from_html_file"
                                                         : "delete_blocks_from_js_file";
}

// One dict a block, in the install run's order.
Ref block_table() {
    Ref table = pyapi::owned(PyTuple_New(static_cast<Py_ssize_t>(std::size(installer::install_steps))));
    Py_ssize_t index = 0;
    for (const installer::InstallStep& step : installer::install_steps) {
        Ref entry = pyapi::owned(PyDict_New());
        const auto set = [&](const char* key, const Ref& value) {
            pyapi::check(PyDict_SetItemString(entry.get(), key, value.get()));
        };
        set("block", pyapi::to_py(step.block));
        set("file", pyapi::to_py(step.file));
        set("anchor", pyapi::to_py(step.anchor));
        set("repeated", pyapi::to_py(tessaro::core::repeated_lines(step.placement)));
        set("markers", pyapi::tuple_of(step.markers));
        set("removal", pyapi::to_py(removal_of(step)));
        PyTuple_SET_ITEM(table.get(), index++, entry.release());
    }
    return table;
}

// --- the module ---------------------------------------------------------------

PyMethodDef functions[] = {
    {"read", method_cast(read), fastcall,
     "read($module, /, path)\n--\n\n"
     "The bytes of the page file at path and the stamp of that version of it, the\n"
     "file refused as the install run refuses it: OSError for a file that is not a\n"
     "regular one or is larger than a page may be."},
    {"read_text", method_cast(read_text), fastcall,
     "read_text($module, /, path)\n--\n\n"
     "The page file's text as the install run reads it: the platform's default\n"
     "encoding, universal line ends."},
    {"decode_text", method_cast(decode_text), fastcall,
     "decode_text($module, /, data)\n--\n\n"
     "The text of a page file's bytes as read_text gives it."},
    {"encode_text", method_cast(encode_text), fastcall,
     "encode_text($module, /, text)\n--\n\n"
     "text as the install run writes it: the default encoding, the platform's\n"
     "line separator."},
    {"replace", method_cast(replace), fastcall,
     "replace($module, /, path, data, *, expected=None)\n--\n\n"
     "Replaces the file's content with data whole or not at all, as the install run\n"
     "writes: a synced temporary file beside it renamed over it; data over the size\n"
     "limit is refused. Returns the new file's stamp. With expected, the stamp\n"
     "read() gave, only while the file is still that version: None, nothing\n"
     "written, when another program changed it since."},
    {"anchor_state", method_cast(anchor_state), fastcall,
     "anchor_state($module, /, text, block)\n--\n\n"
     "Where the install run would find the anchor of block (\"code1\" to \"code4\") in\n"
     "text: \"alone\" on a line of its own (blanks around it), \"shared\" with other\n"
     "text on its line, where the install run leaves the file as it is, or\n"
     "\"missing\"."},
    {"install", method_cast(install), fastcall,
     "install($module, /, folder)\n--\n\n"
     "The install run on the index.html and scripts.js of folder, printing its\n"
     "lines as a start does."},
    {"delete_blocks_from_html_file", method_cast(installer::delete_blocks_from_html_file), fastcall,
     installer::docstrings::delete_blocks_from_html_file},
    {"delete_blocks_from_js_file", method_cast(installer::delete_blocks_from_js_file), fastcall,
     installer::docstrings::delete_blocks_from_js_file},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    return pyapi::entry_point_status([module] {
        using pyapi::bind;
        pyapi::watch_for_exit();
        for (const installer::InstallStep& step : installer::install_steps) {
            bind(module, step.block, pyapi::to_py(step.text));
        }
        bind(module, "blocks", block_table());
        bind(module, "edit_attempts", pyapi::to_py(installer::edit_attempts));
        bind(module, "Lock", pyapi::owned(PyType_FromModuleAndSpec(module, &lock_spec, nullptr)));
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = pyapi::module_definition(
    "tessaro_page",
    "The installer's page code for the page tool, with no install run at import:\n"
    "the four blocks (code1 to code4, and blocks: where each goes), the page files\n"
    "read and replaced as the install run does, its lock, and the install run\n"
    "itself on any folder.",
    functions, slots);

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_page() { return PyModuleDef_Init(&definition); }
