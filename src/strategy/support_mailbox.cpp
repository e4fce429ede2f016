#include "strategy/support_mailbox.hpp"

#include "pyapi/error.hpp"

#include <cstdlib>
#include <string>

#ifndef TESSARO_SUPPORT_MAILBOX
#define TESSARO_SUPPORT_MAILBOX "support@tessaro-dozens.example"
#endif

namespace tessaro {
namespace {

// Kept in the environment's own form and decoded as os.environ would decode
// it: UTF-16 on Windows, the file system encoding elsewhere. Written once, at
// the first load in the process, under the interpreter lock.
#ifdef _WIN32
#define TESSARO_WIDE(text) L"" text
std::wstring resolved = TESSARO_WIDE(TESSARO_SUPPORT_MAILBOX);
#else
std::string resolved = TESSARO_SUPPORT_MAILBOX;
#endif
bool resolved_at_load = false;

}  // namespace

void resolve_support_mailbox() {
    if (resolved_at_load) return;  // a later load (a sub-interpreter) keeps the process's address
    resolved_at_load = true;
#ifdef _WIN32
    wchar_t* value = nullptr;
    std::size_t length = 0;
    if (_wdupenv_s(&value, &length, L"TESSARO_SUPPORT_MAILBOX") == 0 && value != nullptr) {
        resolved = value;
        std::free(value);
    }
#else
    if (const char* value = std::getenv("TESSARO_SUPPORT_MAILBOX")) resolved = value;
#endif
}

pyapi::Ref support_mailbox() {
    const auto length = static_cast<Py_ssize_t>(resolved.size());
#ifdef _WIN32
    return pyapi::owned(PyUnicode_FromWideChar(resolved.data(), length));
#else
    return pyapi::owned(PyUnicode_DecodeFSDefaultAndSize(resolved.data(), length));
#endif
}

}  // namespace tessaro
