// The report's sender: the address built in, replaced at the first load in
// the process by the environment variable when it is set.
#include "strategy/support_mailbox.hpp"

#include "platform/environment.hpp"
#include "pyapi/error.hpp"

#include <string>
#include <utility>

#ifndef TESSARO_SUPPORT_MAILBOX
#define TESSARO_SUPPORT_MAILBOX "support@tessaro-dozens.example"
#endif

namespace tessaro {
namespace {

// In the file system encoding, decoded as os.environ would decode the
// variable. Written once, at the first load in the process, under the
// interpreter lock.
std::string resolved = TESSARO_SUPPORT_MAILBOX;
bool resolved_at_load = false;

}  // namespace

void resolve_support_mailbox() {
    if (resolved_at_load) return;  // a later load (a sub-interpreter) keeps the process's address
    resolved_at_load = true;
    if (auto value = platform::environment_value("TESSARO_SUPPORT_MAILBOX")) resolved = std::move(*value);
}

pyapi::Ref support_mailbox() {
    return pyapi::owned(PyUnicode_DecodeFSDefaultAndSize(resolved.data(), static_cast<Py_ssize_t>(resolved.size())));
}

}  // namespace tessaro
