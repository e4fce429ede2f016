// The process environment as the C runtime keeps it, read without going
// through any Python module (which a caller may have replaced).
#pragma once

#include <optional>
#include <string>

namespace tessaro::platform {

// The value of the environment variable `name` (ASCII), or nothing when it is
// not set. The text comes in the encoding the runtime decodes file system
// names with (PyUnicode_DecodeFSDefault), so that decoding it gives what
// os.environ would show: the environment's own bytes on POSIX systems, the
// UTF-16 environment block converted to UTF-8 on Windows.
std::optional<std::string> environment_value(const char* name);

}  // namespace tessaro::platform
