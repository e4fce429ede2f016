// The operating system calls behind page_files.hpp, one branch for POSIX and
// one for Windows.
#include "platform/page_files.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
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
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaro::platform {
namespace fs = std::filesystem;

namespace {

// ".index.html.tmp-": a temporary file of a replace of index.html is named
// this, then the writer's process id, "-" and six characters it chose.
fs::path::string_type temporary_prefix(const fs::path& file) {
    fs::path name = ".";
    name += file.filename();
    name += ".tmp-";
    return name.native();
}
constexpr std::size_t temporary_suffix_length = 6;

bool is_suffix_character(fs::path::value_type c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The writer's process id in `name` when it is a temporary file's name of a
// file with `prefix`: the prefix, a process id (no leading zero), "-", six
// letters or digits.
template <class Char>
std::optional<long long> writer_of(std::basic_string_view<Char> name, std::basic_string_view<Char> prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find(Char('-'));
    if (dash == 0 || dash > 10 || dash == std::basic_string_view<Char>::npos) return std::nullopt;
    if (name.size() != dash + 1 + temporary_suffix_length || name[0] == Char('0')) return std::nullopt;
    long long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < Char('0') || name[i] > Char('9')) return std::nullopt;
        pid = pid * 10 + (name[i] - Char('0'));
    }
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(), is_suffix_character)) {
        return std::nullopt;
    }
    return pid;
}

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

std::int64_t ticks(FILETIME time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool stamp_of(HANDLE file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    stamp.device = information.dwVolumeSerialNumber;
    stamp.file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    stamp.modified = ticks(information.ftLastWriteTime);
    FILE_BASIC_INFO basic;
    stamp.changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ? basic.ChangeTime.QuadPart
                                                                                          : 0;
    return true;
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FileStamp stamp;
    if (!file.valid() || !stamp_of(file.get(), stamp)) return std::nullopt;
    return stamp;
}

bool process_runs(long long pid) {
    if (pid > MAXDWORD) return false;
    if (static_cast<DWORD>(pid) == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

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
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStamp stamp_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return stamp_of(status);
}

bool process_runs(long long pid) {
    if (pid > INT_MAX) return false;
    if (pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;  // EPERM: another user's, running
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
    if (!GetFileInformationByHandle(file.get(), &information) || !stamp_of(file.get(), result.stamp)) {
        result.error = last_error();
        return result;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.outcome = ReadResult::Outcome::not_regular;
        result.kind = "a folder";
        return result;
    }
    const std::uint64_t size = result.stamp.size;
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
    result.stamp = stamp_of(status);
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

WriteFailure replace_file(const fs::path& path, std::string_view data, const FileStamp* expected,
                          FileStamp* written) {
    std::error_code error;
    const fs::path target = written_file(path, error);
    if (error) return {error, path};
    const fs::path folder = folder_of(target);
    const auto still_expected = [&] {
        const std::optional<FileStamp> now = stamp_of(target);
        return expected == nullptr || (now && *now == *expected);
    };
    WriteFailure changed;
    changed.changed = true;

#if defined(_WIN32)
    {
        // Refused as opening it for writing is (a read-only file, a folder).
        Handle check(CreateFileW(target.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!check.valid()) return {last_error(), path};
    }
    if (!still_expected()) return changed;
    std::random_device seed;
    std::mt19937 pick(seed());
    constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    const fs::path::string_type prefix = temporary_prefix(target) + std::to_wstring(GetCurrentProcessId()) + L"-";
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
    auto discard = [&](WriteFailure failure) {
        if (file.valid()) CloseHandle(file.release());
        DeleteFileW(temporary.c_str());
        return failure;
    };
    auto fail = [&](std::error_code failure) { return discard(WriteFailure{failure, {}}); };
    while (!data.empty()) {
        DWORD chunk_written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!WriteFile(file.get(), data.data(), chunk, &chunk_written, nullptr)) return fail(last_error());
        data.remove_prefix(chunk_written);
    }
    if (!FlushFileBuffers(file.get())) return fail(last_error());
    if (!CloseHandle(file.release())) return fail(last_error());
    if (!still_expected()) return discard(changed);
    // Keeps the replaced file's attributes and security descriptor.
    if (!ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        return fail(last_error());
    }
    if (written != nullptr) *written = stamp_of(target).value_or(FileStamp{});
    return {};
#else
    struct stat status;
    {
        // Refused as opening it for writing is (no write permission, vanished).
        Descriptor check(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!check.valid()) return {last_error(), path};
        if (::fstat(check.get(), &status) != 0) return {last_error(), path};
    }
    if (expected != nullptr && stamp_of(status) != *expected) return changed;
    std::string name = (folder / temporary_prefix(target)).native() + std::to_string(::getpid()) + "-" +
                       std::string(temporary_suffix_length, 'X');
    Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) return {last_error(), fs::path(name)};
    auto discard = [&](WriteFailure failure) {
        ::close(file.release());
        ::unlink(name.c_str());
        return failure;
    };
    auto fail = [&](std::error_code failure) { return discard(WriteFailure{failure, {}}); };
    if (::fchmod(file.get(), status.st_mode & 07777) != 0) return fail(last_error());
    if (::fchown(file.get(), status.st_uid, status.st_gid) != 0) {
        // Not allowed to give it another's owner: it is the writer's then.
    }
    if (const std::error_code failure = write_all(file.get(), data)) return fail(failure);
    if (::fsync(file.get()) != 0) return fail(last_error());
    // The last look, as close to the rename as it can be.
    if (!still_expected()) return discard(changed);
    if (::rename(name.c_str(), target.c_str()) != 0) return fail(last_error());
    // The new file's stamp as the rename left it (a rename changes its ctime).
    struct stat now;
    if (written != nullptr) *written = ::fstat(file.get(), &now) == 0 ? stamp_of(now) : FileStamp{};
    // Its data is on the disk already (fsync above): closing cannot lose it.
    ::close(file.release());
    // The rename lasts once the folder is on the disk. Best effort: the new
    // content is in place whatever this answers.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) static_cast<void>(::fsync(directory.get()));
    return {};
#endif
}

int remove_stale_temporaries(const fs::path& path) noexcept {
    int removed = 0;
    try {
        const fs::path folder = folder_of(path);
        const fs::path::string_type prefix = temporary_prefix(path);
        using View = std::basic_string_view<fs::path::value_type>;
#if defined(_WIN32)
        WIN32_FIND_DATAW found;
        struct Search {
            HANDLE handle;
            ~Search() {
                if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
            }
        } search{FindFirstFileExW((folder / (prefix + L"*")).c_str(), FindExInfoBasic, &found,
                                  FindExSearchNameMatch, nullptr, 0)};
        if (search.handle == INVALID_HANDLE_VALUE) return 0;
        do {
            const std::optional<long long> writer = writer_of(View(found.cFileName), View(prefix));
            constexpr DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            if (!writer || (found.dwFileAttributes & not_a_file) != 0 || process_runs(*writer)) continue;
            removed += DeleteFileW((folder / found.cFileName).c_str()) ? 1 : 0;
        } while (FindNextFileW(search.handle, &found));
#else
        struct Closing {
            void operator()(DIR* open) const noexcept { ::closedir(open); }
        };
        const std::unique_ptr<DIR, Closing> directory(::opendir(folder.c_str()));
        if (!directory) return 0;
        const int directory_fd = ::dirfd(directory.get());
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::optional<long long> writer = writer_of(View(entry->d_name), View(prefix));
            struct stat status;
            if (!writer || ::fstatat(directory_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode) || process_runs(*writer)) {
                continue;
            }
            // unlinkat never follows a link: what stands there now goes, not its target.
            removed += ::unlinkat(directory_fd, entry->d_name, 0) == 0 ? 1 : 0;
        }
#endif
    } catch (const std::exception&) {
        // No memory for a name: what is left waits for the next start.
    }
    return removed;
}

PageLock::PageLock(const fs::path& lock_file, std::chrono::milliseconds wait, const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
#if defined(_WIN32)
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, never its target.
    Handle file(CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        error_ = last_error();
        const DWORD attributes = GetFileAttributesW(lock_file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            outcome_ = Outcome::not_regular;
            kind_ = "a folder";
        }
        return;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        outcome_ = Outcome::not_regular;
        kind_ = "not a regular file";
        return;
    }
    if (!GetFileInformationByHandle(file.get(), &information)) {
        error_ = last_error();
        return;
    }
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        outcome_ = Outcome::not_regular;
        kind_ = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a folder" : "a symbolic link";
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
    // Without following a symbolic link (whoever may write the folder could
    // point one anywhere), without waiting on a FIFO, without truncating.
    Descriptor file(
        ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    struct stat status;
    if (!file.valid()) {
        error_ = last_error();
        if (::lstat(lock_file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            outcome_ = Outcome::not_regular;
            kind_ = kind_of(status.st_mode);
        }
        return;
    }
    if (::fstat(file.get(), &status) != 0) {
        error_ = last_error();
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        outcome_ = Outcome::not_regular;
        kind_ = kind_of(status.st_mode);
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
        if (stop && stop()) {
            outcome_ = Outcome::interrupted;
            return;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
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
