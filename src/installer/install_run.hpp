// What importing the installer does once its names are bound.
#pragma once

#include "pyapi/ref.hpp"

namespace tessaro::installer {

// Binds base_path, file_path_html and file_path_js, then inserts each of the
// four blocks that its file does not hold yet. A failed insertion has printed
// its line and the next one still runs; other errors propagate.
void install_run(pyapi::Borrowed module);

}  // namespace tessaro::installer
