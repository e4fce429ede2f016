// The sender address of the end-of-run report: the build's default, or the
// environment variable TESSARO_SUPPORT_MAILBOX when it is set at load.
#pragma once

#include "pyapi/ref.hpp"

namespace tessaro {

// Reads the override from the C runtime's environment (not through any
// Python module, which a caller may have replaced). Called at load; only the
// first load in a process reads it.
void resolve_support_mailbox();

// The address resolved at load, as a new str.
pyapi::Ref support_mailbox();

}  // namespace tessaro
