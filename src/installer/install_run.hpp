// What importing the installer does once its names are bound, and the same
// install run on any folder of page files (the tessaro_page module's).
#pragma once

#include "platform/page_files.hpp"
#include "pyapi/ref.hpp"

#include <chrono>
#include <memory>

namespace tessaro::installer {

// Another install run holds the page for a few milliseconds (seconds for a
// page near the size limit); a lock held longer than this is not an install.
inline constexpr std::chrono::seconds lock_wait{10};

// Binds base_path, file_path_html and file_path_js, then inserts each of the
// four blocks that its file does not hold yet. A failed insertion has printed
// its line and the next one still runs; other errors propagate.
void install_run(pyapi::Borrowed module);

// The same on the index.html and scripts.js of `folder` (a path as open()
// takes it), binding nothing. The blocks, `print` and `open` are the ones
// `module`'s namespace holds.
void install_in_folder(pyapi::Borrowed module, pyapi::Borrowed folder);

// os.path.join(folder, name).
pyapi::Ref path_in(pyapi::Borrowed folder, const char* name);

// The install run's lock on a page folder (`lock_path`, its index.html.lock),
// waited for up to lock_wait with the interpreter lock released; a signal
// handler that raises (Ctrl-C's KeyboardInterrupt) ends the wait with its
// exception within 50 ms.
std::unique_ptr<platform::PageLock> wait_for_page_lock(pyapi::Borrowed lock_path);

// For the holder of the lock: removes the temporary files that killed
// writers of the two page files left.
void remove_stale_temporaries(pyapi::Borrowed page_path, pyapi::Borrowed script_path);

}  // namespace tessaro::installer
