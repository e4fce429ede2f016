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
// it: UTF-16 on Windows, the file system encoding elsewhere.
#ifdef _WIN32
#define TESSARO_WIDE(text) L"" text
std::wstring resolved = TESSARO_WIDE(TESSARO_SUPPORT_MAILBOX);
#else
std::string resolved = TESSARO_SUPPORT_MAILBOX;
#endif

}  // namespace

void resolve_support_mailbox() {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"TESSARO_SUPPORT_MAILBOX");
    resolved = value != nullptr ? value : TESSARO_WIDE(TESSARO_SUPPORT_MAILBOX);
#else
    const char* value = std::getenv("TESSARO_SUPPORT_MAILBOX");
    resolved = value != nullptr ? value : TESSARO_SUPPORT_MAILBOX;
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
