// Whole-file text reading and writing as the runtime's text files do it, over
// the platform's page files (src/platform): only regular files of at most
// page_size_limit bytes are read, and a file is replaced whole or not at all.
// The text the line editing works on is UTF-8 with '\n' line ends.
#pragma once

#include "pyapi/call.hpp"

#include <filesystem>
#include <string>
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

// The whole content of `path` as open(path).read() gives it (the platform's
// default encoding, universal line ends), in UTF-8. A FIFO, a device or a
// file over the size limit raises OSError before anything is read from it.
// While `open` in `module`'s namespace is not the built-in one, the file is
// read through that replacement instead.
std::string read_text(pyapi::Borrowed module, pyapi::Borrowed path);

// Replaces the content of `path` with the UTF-8 `text` as open(path, "w")
// would write it (the default encoding, each '\n' as the platform's
// separator), whole or not at all: see platform::replace_file. The text is
// encoded completely first, so one the encoding cannot represent leaves the
// file untouched; so does any failure to write. `text` is used up.
void write_text(pyapi::Borrowed module, pyapi::Borrowed path, std::string&& text);

// The OS-facing path of a path argument, taken as open() takes it (str,
// bytes or os.PathLike).
std::filesystem::path native_path(pyapi::Borrowed path);

// The bytes of the regular file `path`, refusing as read_text does; always
// from the file itself, never through a replaced `open`.
std::string read_file_bytes(pyapi::Borrowed path);

// Replaces the content of `path` with `data`, whole or not at all; a failure
// raises the runtime's OSError.
void replace_file_bytes(pyapi::Borrowed path, std::string_view data);

// The UTF-8 `text` as write_text writes it: a bytes object in the default
// encoding, each '\n' as the platform's separator. `text` is used up.
pyapi::Ref encoded_text(std::string&& text);

// The runtime's OSError for `error` (FileNotFoundError and its siblings),
// naming `filename` unless it is null, as the runtime's own file calls do.
[[noreturn]] void raise_os_error(const std::error_code& error, pyapi::Borrowed filename);

}  // namespace tessaro::installer
