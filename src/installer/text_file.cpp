// The runtime side of the page files: paths and encodings as open() would take
// them, errors as the runtime's own OSErrors; the bytes go through
// platform/page_files.
#include "installer/text_file.hpp"

#include "installer/line_edit.hpp"
#include "platform/page_files.hpp"
#include "pyapi/file.hpp"

#include <cerrno>

namespace tessaro::installer {
namespace {

using pyapi::Borrowed;
using pyapi::Ref;

#if defined(MS_WINDOWS)
// Every line gets this separator on writing, whatever it had before, because read_text has already
// folded all line ends to '\n': "a\nb" is written as "a\r\nb".
constexpr std::string_view line_separator = "\r\n";
#else
constexpr std::string_view line_separator = "\n";
#endif

// The encoding open(path) uses without one named.
class DefaultEncoding {
public:
    // Asks a throwaway TextIOWrapper over an empty buffer which encoding it chose, so the
    // runtime's own rules decide and no file is opened for it.
    DefaultEncoding() {
        Ref io = pyapi::import("io");
        Ref wrapper = pyapi::call(pyapi::attr(io, "TextIOWrapper"), pyapi::call_method(io, "BytesIO"));
        name_ = pyapi::attr(wrapper, "encoding");
        // Points into the UTF-8 form cached inside the str object, so it is valid just as long as
        // name_ keeps that object alive.
        text_ = PyUnicode_AsUTF8(name_.get());
        if (text_ == nullptr) pyapi::throw_error();
    }
    const char* c_str() const noexcept { return text_; }

private:
    Ref name_;
    const char* text_ = nullptr;
};

// The `open` of `module`'s namespace, or null while that is the built-in one.
Ref replaced_open(Borrowed module) {
    // Compared by identity: io.open and the built-in open are the same object, so anything else
    // found under the name counts as a replacement.
    Ref open = pyapi::global(module, "open");
    Ref builtin_open = pyapi::attr(pyapi::import("io"), "open");
    return open.get() == builtin_open.get() ? Ref() : open;
}

Ref path_object(const std::filesystem::path& file, Borrowed given, const std::filesystem::path& given_native) {
    // Handing back the caller's own object keeps the error's filename in the form it was passed
    // in, such as bytes or a PathLike; a different file has only its native name and is turned
    // into a str.
    if (file == given_native) return given.new_reference();
    const auto& native = file.native();
#if defined(MS_WINDOWS)
    return pyapi::owned(PyUnicode_FromWideChar(native.data(), static_cast<Py_ssize_t>(native.size())));
#else
    return pyapi::owned(PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size())));
#endif
}

std::string read_bytes(Borrowed module, Borrowed path, ReadVersion* version) {
    if (Ref open = replaced_open(module)) {
        Ref file = pyapi::call(open, path, "rb");
        Ref bytes;
        pyapi::with_file(file, [&](Borrowed f) { bytes = pyapi::call_method(f, "read"); });
        char* data = nullptr;
        Py_ssize_t size = 0;
        pyapi::check(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
        if (version != nullptr) version->reset();
        return std::string(data, static_cast<std::size_t>(size));
    }
    platform::FileStamp stamp;
    std::string data = read_file_bytes(path, &stamp);
    if (version != nullptr) *version = stamp;
    return data;
}

// A page over the limit is refused as the reader would refuse it: every
// later start, and the page tool, could no longer read it.
void check_size(Borrowed path, std::size_t size) {
    if (size <= platform::page_size_limit) return;
    pyapi::raise(PyExc_OSError, "%R would be %zu bytes, more than the %llu bytes a page file may have", path.get(),
                 size, static_cast<unsigned long long>(platform::page_size_limit));
}

}  // namespace

void raise_os_error(const std::error_code& error, Borrowed filename) {
#if defined(MS_WINDOWS)
    if (error.category() == std::system_category()) {
        PyErr_SetExcFromWindowsErrWithFilenameObject(PyExc_OSError, error.value(), filename.get());
        pyapi::throw_error();
    }
#endif
    errno = error.value();
    if (filename.get() != nullptr) {
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.get());
    } else {
        PyErr_SetFromErrno(PyExc_OSError);
    }
    pyapi::throw_error();
}

std::string read_file_bytes(Borrowed path, platform::FileStamp* stamp) {
    const std::filesystem::path native = native_path(path);
    platform::ReadResult read = platform::read_regular_file(native, platform::page_size_limit);
    switch (read.outcome) {
        case platform::ReadResult::Outcome::read:
            break;
        case platform::ReadResult::Outcome::failed:
            raise_os_error(read.error, path);
        case platform::ReadResult::Outcome::not_regular:
            pyapi::raise(PyExc_OSError, "%R is %s, not a regular file", path.get(), read.kind);
        case platform::ReadResult::Outcome::too_large:
            pyapi::raise(PyExc_OSError, "%R is %llu bytes, more than the %llu bytes a page file may have",
                         path.get(), static_cast<unsigned long long>(read.size),
                         static_cast<unsigned long long>(platform::page_size_limit));
    }
    if (stamp != nullptr) *stamp = read.stamp;
    return std::move(read.data);
}

std::filesystem::path native_path(Borrowed path) {
#if defined(MS_WINDOWS)
    PyObject* decoded = nullptr;
    // The converter takes str, bytes and PathLike, refuses embedded null characters, and returns a
    // new reference, which is why the result is stolen and not borrowed.
    if (!PyUnicode_FSDecoder(path.get(), &decoded)) pyapi::throw_error();
    Ref text = Ref::steal(decoded);
    Py_ssize_t size = 0;
    wchar_t* wide = PyUnicode_AsWideCharString(text.get(), &size);
    if (wide == nullptr) pyapi::throw_error();
    std::filesystem::path native(std::wstring(wide, static_cast<std::size_t>(size)));
    PyMem_Free(wide);
    return native;
#else
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path.get(), &encoded)) pyapi::throw_error();
    Ref bytes = Ref::steal(encoded);
    return std::filesystem::path(
        std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))));
#endif
}

std::string read_text(Borrowed module, Borrowed path, ReadVersion* version) {
    return decoded_text(read_bytes(module, path, version));
}

// Each stage frees the one before it, so a page is held about twice at most.
std::string decoded_text(std::string&& bytes) {
    const DefaultEncoding encoding;
    Ref text = pyapi::owned(
        PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), encoding.c_str(), "strict"));
    bytes = std::string();
    Ref utf8 = pyapi::owned(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
    text = Ref();
    return core::with_universal_line_ends(
        {PyBytes_AS_STRING(utf8.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get()))});
}

Ref encoded_text(std::string&& text) {
    const DefaultEncoding encoding;
    if (line_separator != "\n") text = core::with_line_separator(text, line_separator);
    Ref decoded = from_utf8(text);
    text = std::string();
    return pyapi::owned(PyUnicode_AsEncodedString(decoded.get(), encoding.c_str(), "strict"));
}

bool write_text(Borrowed module, Borrowed path, std::string&& text, const ReadVersion& version) {
    Ref encoded = encoded_text(std::move(text));
    const std::string_view data(PyBytes_AS_STRING(encoded.get()),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    if (Ref open = replaced_open(module)) {
        check_size(path, data.size());
        Ref file = pyapi::call(open, path, "wb");
        pyapi::with_file(file, [&](Borrowed f) { pyapi::call_method(f, "write", encoded); });
        return true;
    }
    return replace_file_bytes(path, data, version ? &*version : nullptr);
}

bool replace_file_bytes(Borrowed path, std::string_view data, const platform::FileStamp* expected,
                        platform::FileStamp* written) {
    check_size(path, data.size());
    const std::filesystem::path native = native_path(path);
    const platform::WriteFailure failure = platform::replace_file(native, data, expected, written);
    if (failure.changed) return false;
    if (failure) raise_os_error(failure.error, failure.file.empty() ? Ref() : path_object(failure.file, path, native));
    return true;
}

void raise_kept_changing(Borrowed path) {
    pyapi::raise(PyExc_OSError,
                 "%R was changed by another program while it was being edited, %d times in a row; it was left "
                 "as that program wrote it",
                 path.get(), edit_attempts);
}

}  // namespace tessaro::installer
