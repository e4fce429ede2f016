// Whole-file text reading and writing through the runtime's own I/O, and the
// conversion of the runtime's texts to and from the UTF-8 the line editing
// works on.
#pragma once

#include "pyapi/call.hpp"

#include <string_view>

namespace tessaro::installer {

// A text's code points as UTF-8; lone surrogates are kept as their three-byte
// forms ("surrogatepass"), so any text converts and converts back unchanged.
class Utf8 {
public:
    explicit Utf8(pyapi::Borrowed text)
        : bytes_(pyapi::owned(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"))) {}
    std::string_view view() const noexcept {
        return {PyBytes_AS_STRING(bytes_.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_.get()))};
    }

private:
    pyapi::Ref bytes_;
};

inline pyapi::Ref from_utf8(std::string_view text) {
    return pyapi::owned(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

// A file's bytes as they were read, and the text they decode to.
struct TextFile {
    pyapi::Ref bytes;
    pyapi::Ref text;
};

// The whole content of `path`, with `text` as open(path).read() gives it: the
// platform's default encoding, universal line ends. `open` is the one code of
// `module` would see.
TextFile read_text(pyapi::Borrowed module, pyapi::Borrowed path);

// Replaces the content of `path` with `text` as open(path, "w") would write
// it: the default encoding, each '\n' written as the platform's separator.
// The file is rewritten in place and keeps its identity. The text is encoded
// completely before the file is opened, so a text that the encoding cannot
// represent leaves the file untouched; a write that fails part way puts
// `previous_bytes`, the file's content as read, back before the error goes on.
void write_text(pyapi::Borrowed module, pyapi::Borrowed path, pyapi::Borrowed text,
                pyapi::Borrowed previous_bytes);

}  // namespace tessaro::installer
