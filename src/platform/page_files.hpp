// The operating system's side of rewriting the host's page files, in plain
// C++ (no Python.h), for POSIX and for Windows:
//
// - read_regular_file: a whole file, refusing at once what is not a regular
//   file (a FIFO would block the reader for good, a device never ends) and
//   what is larger than a page can be, with the stamp of what was read.
// - replace_file: a write that a reader, a later start, a crash or a power
//   cut sees either not at all or whole. The new content goes to a temporary
//   file in the same folder, named for the writing process, is flushed to the
//   disk, and is renamed over the file; on POSIX the folder is flushed too, so
//   the rename itself lasts. A failure at any point (a full disk) removes the
//   temporary file and leaves the old file as it was. Given the stamp of the
//   version that was read, it writes nothing when the file is another by then.
// - remove_stale_temporaries: what killed writers left, and nothing else.
// - PageLock: one holder at a time of a lock file, across processes (and
//   across threads, each taking its own), with a bounded wait that the caller
//   can cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro::platform {

// Pages are a few kilobytes; one far larger is not a page.
inline constexpr std::uint64_t page_size_limit = 64ull * 1024 * 1024;

// What tells one version of a file from another without reading it: the
// file itself (its device and number), its size, and the times of its last
// change of content and of any change, at the finest grain the file system
// keeps (nanoseconds on POSIX, 100 ns on Windows). An edit that keeps the
// size and lands within one tick of the file system's clock after the read
// keeps the stamp, as the file system tells them apart no better.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct ReadResult {
    enum class Outcome {
        read,
        failed,       // `error`, from opening, checking or reading the file
        not_regular,  // `kind` names what it is instead
        too_large,    // `size` is over the limit
    };
    Outcome outcome = Outcome::failed;
    std::string data;
    std::error_code error;
    const char* kind = "";
    std::uint64_t size = 0;
    FileStamp stamp;  // of the file read
};

// Opens without waiting (a FIFO with no writer would block the opener),
// checks the kind and the size on the open file, then reads it whole.
ReadResult read_regular_file(const std::filesystem::path& path, std::uint64_t size_limit);

struct WriteFailure {
    std::error_code error;
    // The file the failure is about when it is one that could not be opened
    // or made (the file itself, the temporary file); empty for a failure to
    // write, flush or rename, which the error alone describes.
    std::filesystem::path file;
    // Nothing was written: the file is no longer the version `expected`
    // stamps, another program changed or replaced it since.
    bool changed = false;
    explicit operator bool() const noexcept { return changed || static_cast<bool>(error); }
};

// Replaces the content of the existing file `path` with `data`, whole or not
// at all. A symbolic link stays a link: its target gets the new content. The
// new file takes the old one's permission bits (and its owner where allowed;
// on Windows its attributes and security through ReplaceFileW). A file the
// caller may not write is refused as opening it for writing would be. Hard
// links other than `path` keep the old content: the new content is a new file.
//
// With `expected`, the file must still be that version: it is checked last,
// once the new content is on the disk, right before the rename, and left as
// it is when it changed (the time between the check and the rename is two
// system calls long, a window this cannot close). `written`, when given,
// gets the stamp of the new file.
WriteFailure replace_file(const std::filesystem::path& path, std::string_view data,
                          const FileStamp* expected = nullptr, FileStamp* written = nullptr);

// The temporary files of replace_file that writers of `path` which have
// ended left in the folder that holds `path` (not in a symbolic link's target
// folder): regular files named for this file and a process id, with the six
// characters the writer chose, whose process is gone. Never a symbolic link,
// a folder, a file of any other name, or a temporary whose writer still
// runs. Best effort: returns how many went; failing to look changes nothing.
int remove_stale_temporaries(const std::filesystem::path& path) noexcept;

class PageLock {
public:
    enum class Outcome {
        held,         // this object holds the lock until it is destroyed
        busy,         // someone else held it for the whole wait
        unavailable,  // the lock file could not be opened or made: `error()`
        not_regular,  // the lock file is not a regular file: `kind()` says what it is
        interrupted,  // `stop` said so during the wait
    };

    // Takes an exclusive lock on `lock_file` (made if missing, left in place
    // afterwards, never truncated, never through a symbolic link), trying
    // again until `wait` has passed. Between tries, at most 50 ms apart,
    // `stop` (when given) may end the wait.
    PageLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait,
             const std::function<bool()>& stop = {});
    ~PageLock();
    PageLock(const PageLock&) = delete;
    PageLock& operator=(const PageLock&) = delete;

    Outcome outcome() const noexcept { return outcome_; }
    std::error_code error() const noexcept { return error_; }
    const char* kind() const noexcept { return kind_; }

private:
    Outcome outcome_ = Outcome::unavailable;
    std::error_code error_;
    const char* kind_ = "";
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tessaro::platform
