// The operating system calls behind page_files.hpp, one branch for POSIX and
// one for Windows.
#include "platform/page_files.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#ifndef REPLACEFILE_IGNORE_ACL_ERRORS
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004
#endif
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaro::platform {
namespace fs = std::filesystem;

namespace {

// ".index.html.tmp-" then six characters: the temporary file of a replace.
fs::path::string_type temporary_prefix(const fs::path& file) {
    fs::path name = ".";
    name += file.filename();
    name += ".tmp-";
    return name.native();
}
constexpr std::size_t temporary_suffix_length = 6;

// The file that a write to `path` changes: the target of a symbolic link.
fs::path written_file(const fs::path& path, std::error_code& error) {
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return path;
    return fs::canonical(path, error);
}

fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

#if defined(_WIN32)

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

class Handle {
public:
    explicit Handle(HANDLE h) noexcept : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const noexcept { return h_; }
    HANDLE release() noexcept { return std::exchange(h_, INVALID_HANDLE_VALUE); }

private:
    HANDLE h_;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

#else

std::error_code last_error() { return {errno, std::generic_category()}; }

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool valid() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::error_code write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

#endif

}  // namespace

ReadResult read_regular_file(const fs::path& path, std::uint64_t size_limit) {
    ReadResult result;
#if defined(_WIN32)
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, to say that it is one.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        result.error = last_error();
        return result;
    }
    switch (GetFileType(file.get())) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            result.outcome = ReadResult::Outcome::not_regular;
            result.kind = "a character device";
            return result;
        case FILE_TYPE_PIPE:
            result.outcome = ReadResult::Outcome::not_regular;
            result.kind = "a pipe";
            return result;
        default:
            result.outcome = ReadResult::Outcome::not_regular;
            result.kind = "not a regular file";
            return result;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) {
        result.error = last_error();
        return result;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.outcome = ReadResult::Outcome::not_regular;
        result.kind = "a folder";
        return result;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
#else
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        result.error = last_error();
        return result;
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        result.error = last_error();
        return result;
    }
    if (S_ISDIR(status.st_mode)) {  // as the runtime's open() says it
        result.error = std::make_error_code(std::errc::is_a_directory);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.outcome = ReadResult::Outcome::not_regular;
        result.kind = kind_of(status.st_mode);
        return result;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
#endif
    if (size > size_limit) {
        result.outcome = ReadResult::Outcome::too_large;
        result.size = size;
        return result;
    }

    // One byte more than the size, to see a file that grows while it is read.
    std::string& data = result.data;
    data.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() > size_limit) {
                result.outcome = ReadResult::Outcome::too_large;
                result.size = data.size();
                data = std::string();
                return result;
            }
            data.resize(std::min<std::uint64_t>(data.size() * 2, size_limit + 1));
        }
        const std::size_t wanted = data.size() - filled;
#if defined(_WIN32)
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wanted, 1u << 30));
        if (!ReadFile(file.get(), data.data() + filled, chunk, &got, nullptr)) {
            result.error = last_error();
            data = std::string();
            return result;
        }
#else
        const ssize_t got = ::read(file.get(), data.data() + filled, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = last_error();
            data = std::string();
            return result;
        }
#endif
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    result.outcome = ReadResult::Outcome::read;
    return result;
}

WriteFailure replace_file(const fs::path& path, std::string_view data) {
    std::error_code error;
    const fs::path target = written_file(path, error);
    if (error) return {error, path};
    const fs::path folder = folder_of(target);
    const fs::path::string_type prefix = temporary_prefix(target);

#if defined(_WIN32)
    {
        // Refused as opening it for writing is (a read-only file, a folder).
        Handle check(CreateFileW(target.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!check.valid()) return {last_error(), path};
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    fs::path temporary;
    HANDLE made = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE; ++attempt) {
        fs::path::string_type name = prefix;
        for (std::size_t i = 0; i < temporary_suffix_length; ++i) name += letters[pick() % 36];
        temporary = folder / name;
        made = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    Handle file(made);
    if (!file.valid()) return {last_error(), temporary};
    auto fail = [&](std::error_code failure) {
        if (file.valid()) CloseHandle(file.release());
        DeleteFileW(temporary.c_str());
        return WriteFailure{failure, {}};
    };
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!WriteFile(file.get(), data.data(), chunk, &written, nullptr)) return fail(last_error());
        data.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get())) return fail(last_error());
    if (!CloseHandle(file.release())) return fail(last_error());
    // Keeps the replaced file's attributes and security descriptor.
    if (!ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        return fail(last_error());
    }
    return {};
#else
    struct stat status;
    {
        // Refused as opening it for writing is (no write permission, vanished).
        Descriptor check(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!check.valid()) return {last_error(), path};
        if (::fstat(check.get(), &status) != 0) return {last_error(), path};
    }
    std::string name = (folder / prefix).native() + std::string(temporary_suffix_length, 'X');
    Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) return {last_error(), fs::path(name)};
    auto fail = [&](std::error_code failure) {
        ::close(file.release());
        ::unlink(name.c_str());
        return WriteFailure{failure, {}};
    };
    if (::fchmod(file.get(), status.st_mode & 07777) != 0) return fail(last_error());
    if (::fchown(file.get(), status.st_uid, status.st_gid) != 0) {
        // Not allowed to give it another's owner: it is the writer's then.
    }
    if (const std::error_code failure = write_all(file.get(), data)) return fail(failure);
    if (::fsync(file.get()) != 0) return fail(last_error());
    if (::close(file.release()) != 0) {
        const std::error_code failure = last_error();
        ::unlink(name.c_str());
        return {failure, {}};
    }
    if (::rename(name.c_str(), target.c_str()) != 0) {
        const std::error_code failure = last_error();
        ::unlink(name.c_str());
        return {failure, {}};
    }
    // The rename lasts once the folder is on the disk. Best effort: the new
    // content is in place whatever this answers.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) static_cast<void>(::fsync(directory.get()));
    return {};
#endif
}

int remove_stale_temporaries(const fs::path& path) {
    std::error_code error;
    const fs::path target = written_file(path, error);
    if (error) return 0;
    const fs::path::string_type prefix = temporary_prefix(target);
    int removed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_of(target), error)) {
        const fs::path::string_type name = entry.path().filename().native();
        if (name.size() == prefix.size() + temporary_suffix_length && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            removed += fs::remove(entry.path(), ignored) ? 1 : 0;
        }
    }
    return removed;
}

PageLock::PageLock(const fs::path& lock_file, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
#if defined(_WIN32)
    Handle file(CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error_ = last_error();
        return;
    }
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            handle_ = file.release();
            outcome_ = Outcome::held;
            return;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            error_ = last_error();
            return;
        }
#else
    Descriptor file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!file.valid()) {
        error_ = last_error();
        return;
    }
    // An open-file-description lock where there is one: it also keeps out
    // another thread of this process, which a classic record lock does not.
    // Both kinds conflict with each other, so a classic lockf() waits too.
#if defined(F_OFD_SETLK)
    int command = F_OFD_SETLK;
#else
    int command = F_SETLK;
#endif
    for (;;) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(file.get(), command, &whole) == 0) {
            fd_ = file.release();
            outcome_ = Outcome::held;
            return;
        }
        if (errno == EINVAL && command != F_SETLK) {  // a kernel without them
            command = F_SETLK;
            continue;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            error_ = last_error();
            return;
        }
#endif
        if (Clock::now() >= deadline) {
            outcome_ = Outcome::busy;
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

PageLock::~PageLock() {
#if defined(_WIN32)
    if (handle_ != nullptr) {
        OVERLAPPED at{};
        UnlockFileEx(handle_, 0, 1, 0, &at);
        CloseHandle(handle_);
    }
#else
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
#endif
}

}  // namespace tessaro::platform
