// The installer's insertion and removal operations: thin glue between the
// runtime's texts and files and the line editing of installer/line_edit.hpp.
#include "installer/operations.hpp"

#include "installer/text_file.hpp"
#include "pyapi/args.hpp"

#include <vector>

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;
using tessaro::core::Insertion;
using tessaro::core::Placement;

PyObject* insert(const char* function, Placement placement, PyObject* module, PyObject* const* args,
                 Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound = pyapi::bind_arguments<3>(function, {"file_path", "code_to_add", "target_line"},
                                                    args, nargsf, kwnames);
        Borrowed file_path = bound[0], code_to_add = bound[1], target_line = bound[2];
        printing_failures(module, [&] {
            edit_text(module, file_path, [&](std::string& text) {
                if (insert_into_text(function, placement, text, code_to_add, target_line)) return true;
                print(module, not_found_line(target_line));
                return false;
            });
        });
        return pyapi::none();
    });
}

PyObject* remove(const char* function, core::BlockTokens tokens, PyObject* module, PyObject* const* args,
                 Py_ssize_t nargsf, PyObject* kwnames) {
    return pyapi::entry_point([&] {
        const auto bound =
            pyapi::bind_arguments<2>(function, {"file_path", "start_markers"}, args, nargsf, kwnames);
        Borrowed file_path = bound[0];
        PyObject* start_markers = bound[1];

        // Taken once, after the file is read (its failures come first), so
        // that an iterator of markers serves every line and every attempt.
        Ref marker_list;
        std::vector<Utf8> marker_texts;
        std::vector<std::string_view> markers;
        const auto take_markers = [&] {
            marker_list = pyapi::owned(PySequence_List(start_markers));
            const Py_ssize_t marker_count = PyList_GET_SIZE(marker_list.get());
            marker_texts.reserve(static_cast<std::size_t>(marker_count));
            for (Py_ssize_t i = 0; i < marker_count; ++i) {
                PyObject* marker = PyList_GET_ITEM(marker_list.get(), i);  // borrowed
                if (!PyUnicode_Check(marker)) {
                    pyapi::raise(PyExc_TypeError, "'in <string>' requires string as left operand, not %s",
                                 Py_TYPE(marker)->tp_name);
                }
                markers.push_back(marker_texts.emplace_back(marker).view());
            }
        };

        edit_text(module, file_path, [&](std::string& text) {
            if (!marker_list) take_markers();
            std::string kept = core::remove_blocks(core::split_lines(text), markers, tokens);
            text = std::move(kept);
            return true;
        });
        return pyapi::none();
    });
}

}  // namespace

// In the insertion functions this TypeError is raised inside printing_failures, so there it ends
// as a printed line and not as an exception for the caller.
void require_text(const char* function, const char* parameter, Borrowed value) {
    if (PyUnicode_Check(value.get())) return;
    pyapi::raise(PyExc_TypeError, "%s() argument '%s' must be str, not %s", function, parameter,
                 Py_TYPE(value.get())->tp_name);
}

void print(Borrowed module, Borrowed line) { pyapi::call(pyapi::global(module, "print"), line); }

Ref failure_line(Borrowed failure) {
    Ref text = pyapi::owned(PyObject_Str(failure.get()));
    // The runtime's MemoryError has no text of its own.
    if (PyUnicode_GET_LENGTH(text.get()) == 0 && PyErr_GivenExceptionMatches(failure.get(), PyExc_MemoryError)) {
        text = pyapi::to_py("out of memory");
    }
    return pyapi::owned(PyUnicode_FromFormat("An error occurred: %U", text.get()));
}

Ref not_found_line(Borrowed target_line) {
    return pyapi::owned(PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.", target_line.get()));
}

bool insert_into_text(const char* function, Placement placement, std::string& text, Borrowed code_to_add,
                      Borrowed target_line) {
    require_text(function, "code_to_add", code_to_add);
    require_text(function, "target_line", target_line);
    const Utf8 block(code_to_add);
    const Utf8 anchor(target_line);
    Insertion insertion = core::insert_after_anchor(core::split_lines(text), block.view(), anchor.view(), placement);
    switch (insertion.outcome) {
        case Insertion::Outcome::anchor_not_found:
            return false;
        case Insertion::Outcome::too_few_following_lines:
            pyapi::raise(PyExc_ValueError, "only %zu line%s follow%s the target line, 3 are needed to place the code",
                         insertion.following_lines, insertion.following_lines == 1 ? "" : "s",
                         insertion.following_lines == 1 ? "s" : "");
        case Insertion::Outcome::inserted:
            break;
    }
    text = std::move(insertion.text);
    return true;
}

PyObject* add_code_after_line(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return insert("add_code_after_line", Placement::after_line, module, args, nargsf, kwnames);
}

PyObject* add_code_after_two_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
    return insert("add_code_after_two_lines", Placement::after_two_lines, module, args, nargsf, kwnames);
}

PyObject* add_code_after_three_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames) {
    return insert("add_code_after_three_lines", Placement::after_three_lines, module, args, nargsf, kwnames);
}

PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames) {
    return remove("delete_blocks_from_html_file", core::html_div_tokens, module, args, nargsf, kwnames);
}

PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames) {
    return remove("delete_blocks_from_js_file", core::js_brace_tokens, module, args, nargsf, kwnames);
}

}  // namespace tessaro::installer
