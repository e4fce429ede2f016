// The operating system's side of rewriting the host's page files, in plain
// C++ (no Python.h), for POSIX and for Windows:
//
// - read_regular_file: a whole file, refusing at once what is not a regular
//   file (a FIFO would block the reader for good, a device never ends) and
//   what is larger than a page can be.
// - replace_file: a write that a reader, a later start, a crash or a power
//   cut sees either not at all or whole. The new content goes to a temporary
//   file in the same folder, is flushed to the disk, and is renamed over the
//   file; on POSIX the folder is flushed too, so the rename itself lasts. A
//   failure at any point (a full disk) removes the temporary file and leaves
//   the old file as it was.
// - PageLock: one holder at a time of a lock file, across processes (and
//   across threads, each taking its own), with a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaro::platform {

// Pages are a few kilobytes; one far larger is not a page.
inline constexpr std::uint64_t page_size_limit = 64ull * 1024 * 1024;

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
    explicit operator bool() const noexcept { return static_cast<bool>(error); }
};

// Replaces the content of the existing file `path` with `data`, whole or not
// at all. A symbolic link stays a link: its target gets the new content. The
// new file takes the old one's permission bits (and its owner where allowed;
// on Windows its attributes and security through ReplaceFileW). A file the
// caller may not write is refused as opening it for writing would be. Hard
// links other than `path` keep the old content: the new content is a new file.
WriteFailure replace_file(const std::filesystem::path& path, std::string_view data);

// Temporary files of replace_file that a killed process left beside `path`.
// Removed by whoever holds the page's lock; returns how many went.
int remove_stale_temporaries(const std::filesystem::path& path);

class PageLock {
public:
    enum class Outcome {
        held,         // this object holds the lock until it is destroyed
        busy,         // someone else held it for the whole wait
        unavailable,  // the lock file could not be opened or made: `error()`
    };

    // Takes an exclusive lock on `lock_file` (made if missing, left in place
    // afterwards), trying again until `wait` has passed.
    PageLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait);
    ~PageLock();
    PageLock(const PageLock&) = delete;
    PageLock& operator=(const PageLock&) = delete;

    Outcome outcome() const noexcept { return outcome_; }
    std::error_code error() const noexcept { return error_; }

private:
    Outcome outcome_ = Outcome::unavailable;
    std::error_code error_;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace tessaro::platform
