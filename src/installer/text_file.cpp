#include "installer/text_file.hpp"

#include "pyapi/file.hpp"

#include <algorithm>

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

// Writes `data` to an unbuffered binary file from its current position, whose
// write may take fewer bytes than offered; `written` counts what it took,
// also when a later write fails.
void write_all(Borrowed file, Borrowed data, Py_ssize_t& written) {
    Ref view = pyapi::owned(PyMemoryView_FromObject(data.get()));
    const Py_ssize_t size = PyObject_Length(view.get());
    if (size < 0) pyapi::throw_error();
    while (written < size) {
        Ref rest = pyapi::owned(PySequence_GetSlice(view.get(), written, size));
        Ref taken = pyapi::call_method(file, "write", rest);
        const Py_ssize_t count = taken.get() == Py_None ? 0 : pyapi::check_value(PyLong_AsSsize_t(taken.get()));
        if (count <= 0) pyapi::raise(PyExc_OSError, "the file took no more bytes");
        written += count;
    }
}

// Best effort, while the write's own error waits to be reported: the first
// `overwritten` bytes get their previous content back and the file its
// previous length. Only bytes that were just written are written again, so
// on an ordinary file system this needs no new space and passes no size limit
// that the failed write had not already passed.
void put_back(Borrowed file, Borrowed previous_bytes, Py_ssize_t overwritten) noexcept {
    pyapi::SavedError saved;
    try {
        const Py_ssize_t previous_size = PyObject_Length(previous_bytes.get());
        if (previous_size < 0) pyapi::throw_error();
        Ref prefix = pyapi::owned(PySequence_GetSlice(previous_bytes.get(), 0, std::min(overwritten, previous_size)));
        pyapi::call_method(file, "seek", 0);
        Py_ssize_t written = 0;
        write_all(file, prefix, written);
        pyapi::call_method(file, "truncate", previous_size);
    } catch (...) {
        pyapi::set_error_from_current_exception();
        PyErr_Clear();
    }
}

}  // namespace

TextFile read_text(Borrowed module, Borrowed path) {
    Ref file = pyapi::call(pyapi::global(module, "open"), path, "rb");
    Ref bytes;
    pyapi::with_file(file, [&](Borrowed f) { bytes = pyapi::call_method(f, "read"); });
    // A text wrapper made without arguments decodes exactly as open(path) does.
    Ref io = pyapi::import("io");
    Ref wrapper = pyapi::call(pyapi::attr(io, "TextIOWrapper"), pyapi::call_method(io, "BytesIO", bytes));
    return {bytes, pyapi::call_method(wrapper, "read")};
}

void write_text(Borrowed module, Borrowed path, Borrowed text, Borrowed previous_bytes) {
    // Likewise it encodes and separates lines as open(path, "w") does.
    Ref io = pyapi::import("io");
    Ref buffer = pyapi::call_method(io, "BytesIO");
    Ref wrapper = pyapi::call(pyapi::attr(io, "TextIOWrapper"), buffer);
    pyapi::call_method(wrapper, "write", text);
    pyapi::call_method(wrapper, "flush");
    Ref encoded = pyapi::call_method(buffer, "getvalue");

    // The new bytes go over the old ones and the file is cut to their length
    // only once they are all written, never emptied first: a write that fails
    // part way (a full disk, a file size limit) has replaced a prefix only,
    // which put_back restores. Unbuffered, so that no bytes of the failed
    // write wait in a buffer. "r+b" neither creates a file that has vanished
    // since it was read nor replaces the file, so it keeps its inode, hard
    // links, permissions and any symbolic link to it.
    Ref buffering = pyapi::owned(Py_BuildValue("(s)", "buffering"));
    Ref file = pyapi::call_with_keywords(pyapi::global(module, "open"), buffering, path, "r+b", 0);
    pyapi::with_file(file, [&](Borrowed f) {
        Py_ssize_t written = 0;
        try {
            write_all(f, encoded, written);
            pyapi::call_method(f, "truncate", written);
        } catch (...) {
            pyapi::set_error_from_current_exception();
            put_back(f, previous_bytes, written);
            throw pyapi::PythonError{};
        }
    });
}

}  // namespace tessaro::installer
