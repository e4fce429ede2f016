// Whole-file text reading and writing as the runtime's text files do it, over
// the platform's page files (src/platform): only regular files of at most
// page_size_limit bytes are read or written, and a file is replaced whole or
// not at all, and only while it is still the version that was read. The text
// the line editing works on is UTF-8 with '\n' line ends.
#pragma once

#include "platform/page_files.hpp"
#include "pyapi/call.hpp"

#include <filesystem>
#include <optional>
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

// The version of a file that was read, for a write that must not undo what
// another program wrote since: its stamp, or none when it was read through a
// replaced `open` (which gives none to check).
using ReadVersion = std::optional<platform::FileStamp>;

// The whole content of `path` as open(path).read() gives it (the platform's
// default encoding, universal line ends), in UTF-8. A FIFO, a device or a
// file over the size limit raises OSError before anything is read from it.
// While `open` in `module`'s namespace is not the built-in one, the file is
// read through that replacement instead. `version`, when given, gets the
// version read.
std::string read_text(pyapi::Borrowed module, pyapi::Borrowed path, ReadVersion* version = nullptr);

// Replaces the content of `path` with the UTF-8 `text` as open(path, "w")
// would write it (the default encoding, each '\n' as the platform's
// separator), whole or not at all: see platform::replace_file. The text is
// encoded completely first, so one the encoding cannot represent leaves the
// file untouched; so do a result over page_size_limit and any failure to
// write. With a `version`, false when the file is no longer that version:
// nothing is written then. `text` is used up.
bool write_text(pyapi::Borrowed module, pyapi::Borrowed path, std::string&& text,
                const ReadVersion& version = std::nullopt);

// How often an edit is done again on a file that another program changed
// while it was being edited, before it is left as that program made it.
inline constexpr int edit_attempts = 3;

// The OSError of an edit given up after edit_attempts.
[[noreturn]] void raise_kept_changing(pyapi::Borrowed path);

// Reads `path`, lets `edit(text)` change its text (false: leave the file as
// it is), and writes the result back: no update of another program is lost.
// When the file changed between the read and the write, it is read and
// edited again; after edit_attempts, OSError. True when written.
template <class Edit>
bool edit_text(pyapi::Borrowed module, pyapi::Borrowed path, Edit&& edit) {
    for (int attempt = 1;; ++attempt) {
        ReadVersion version;
        std::string text = read_text(module, path, &version);
        if (!edit(text)) return false;
        if (write_text(module, path, std::move(text), version)) return true;
        if (attempt == edit_attempts) raise_kept_changing(path);
    }
}

// The OS-facing path of a path argument, taken as open() takes it (str,
// bytes or os.PathLike).
std::filesystem::path native_path(pyapi::Borrowed path);

// The bytes of the regular file `path`, refusing as read_text does; always
// from the file itself, never through a replaced `open`. `stamp`, when
// given, gets the stamp of the version read.
std::string read_file_bytes(pyapi::Borrowed path, platform::FileStamp* stamp = nullptr);

// Replaces the content of `path` with `data`, whole or not at all; data over
// page_size_limit and every failure raise the runtime's OSError, naming the
// file. With `expected`, only while the file is still that version: false
// when it is not, nothing written. `written`, when given, gets the new
// file's stamp.
bool replace_file_bytes(pyapi::Borrowed path, std::string_view data, const platform::FileStamp* expected = nullptr,
                        platform::FileStamp* written = nullptr);

// The file content `bytes` as read_text gives it: decoded from the default
// encoding, with universal line ends, as UTF-8. `bytes` is used up.
std::string decoded_text(std::string&& bytes);

// The UTF-8 `text` as write_text writes it: a bytes object in the default
// encoding, each '\n' as the platform's separator. `text` is used up.
pyapi::Ref encoded_text(std::string&& text);

// The runtime's OSError for `error` (FileNotFoundError and its siblings),
// naming `filename` unless it is null, as the runtime's own file calls do.
[[noreturn]] void raise_os_error(const std::error_code& error, pyapi::Borrowed filename);

}  // namespace tessaro::installer
