// One environment variable: from the wide environment block on Windows,
// from getenv elsewhere.
#include "platform/environment.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaro::platform {

#ifdef _WIN32

namespace {

// `text` as UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int wide_length = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

// The process's wide environment block, which the C runtime's putenv updates
// too: the same variables os.environ shows, whichever C runtime the host and
// the runtime were built with. Not the ANSI copy, which holds values in the
// machine's code page and loses every character outside it.
std::optional<std::string> environment_value(const char* name) {
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return to_utf8(value);
        }
        value.resize(length);  // the size it needs, its terminator included; it may grow again meanwhile
    }
}

#else

std::optional<std::string> environment_value(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

#endif

}  // namespace tessaro::platform
