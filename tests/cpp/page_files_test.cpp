// Reading, replacing and locking page files on the real file system, in a
// fresh folder per test (natively and, for Windows, under wine).
#include "platform/page_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessaro::platform::PageLock;
using tessaro::platform::ReadResult;

namespace {

// GoogleTest builds a new fixture object for each test, so folder_ is never shared. The folder
// starts empty, which lets tests compare names() with a complete list and so notice a leftover
// temporary file as well.
class PageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        std::random_device seed;
        folder_ = fs::temp_directory_path() / ("page_files_test_" + std::to_string(seed()));
        fs::create_directories(folder_);
    }
    // This runs after a failed ASSERT too, since that only returns from the test body. remove_all
    // deletes symbolic links themselves and does not follow them.
    void TearDown() override { fs::remove_all(folder_); }

    // Creates the file or truncates an old one; a subfolder in the name must exist already. Binary
    // mode keeps "\r\n" as written on Windows. The stream is a temporary that closes at the end of
    // its statement, so the bytes can be read through the path once this returns.
    fs::path file(const std::string& name, const std::string& content) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Reads without newline translation. A file that cannot be opened gives an empty string, so a
    // missing file and an empty one look the same here.
    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Lists folders and links too, but does not descend into subfolders. Sorting is needed because
    // directory_iterator promises no order and the callers compare whole lists.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder_;
};

TEST_F(PageFiles, ReadsARegularFileWhole) {
    // Mixed line ends would reveal newline translation, and the length a read cut short: 8 +
    // 100000 + 8 = 100016 bytes, well under the limit of 1048576.
    const std::string page = "<html>\r\n" + std::string(100000, 'x') + "\n</html>";
    const ReadResult read = tessaro::platform::read_regular_file(file("index.html", page), 1 << 20);
    ASSERT_EQ(read.outcome, ReadResult::Outcome::read);
    EXPECT_EQ(read.data, page);
}

TEST_F(PageFiles, RefusesWhatIsNoPage) {
    const fs::path missing = folder_ / "absent.html";
    ReadResult read = tessaro::platform::read_regular_file(missing, 1 << 20);
    EXPECT_EQ(read.outcome, ReadResult::Outcome::failed);
    EXPECT_EQ(read.error, std::errc::no_such_file_or_directory);

    // One byte over the limit is enough to be refused. The real size is still reported, while no
    // part of the content is handed over.
    read = tessaro::platform::read_regular_file(file("big.html", std::string(1001, 'x')), 1000);
    EXPECT_EQ(read.outcome, ReadResult::Outcome::too_large);
    EXPECT_EQ(read.size, 1001u);
    EXPECT_TRUE(read.data.empty());

    // The outcome for a folder depends on the platform: not_regular on Windows, a failed read with
    // is_a_directory elsewhere. Code that handles refusals has to expect both.
    fs::create_directory(folder_ / "folder.html");
    read = tessaro::platform::read_regular_file(folder_ / "folder.html", 1 << 20);
#if defined(_WIN32)
    EXPECT_EQ(read.outcome, ReadResult::Outcome::not_regular);
#else
    EXPECT_EQ(read.outcome, ReadResult::Outcome::failed);
    EXPECT_EQ(read.error, std::errc::is_a_directory);
#endif
}

#if !defined(_WIN32)
// A blocking open of a FIFO for reading waits for a writer, and none comes here; /dev/zero never
// reaches an end. A reader that opened or read them like plain files would hang the test instead
// of failing it.
TEST_F(PageFiles, RefusesAFifoAndADeviceWithoutWaiting) {
    const fs::path fifo = folder_ / "index.html";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{fs::path("/dev/zero"), "a character device"}}) {
        const ReadResult read = tessaro::platform::read_regular_file(path, 1 << 20);
        EXPECT_EQ(read.outcome, ReadResult::Outcome::not_regular) << path;
        EXPECT_STREQ(read.kind, kind);
    }
}
#endif

TEST_F(PageFiles, ReplaceWritesTheNewContentAndLeavesNoTemporaryFile) {
    // The old content is far longer than the new, so old bytes left behind the new ones would show
    // in the comparison.
    const fs::path page = file("index.html", std::string(5000, 'o'));
    const auto failure = tessaro::platform::replace_file(page, "new\r\npage");
    // A failure converts to true when the replace did not happen, so false means success.
    ASSERT_FALSE(failure) << failure.error.message();
    EXPECT_EQ(content(page), "new\r\npage");
    EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
}

// Replacing never creates the page: the failure names the missing path, and the folder stays
// empty, without even a temporary file.
TEST_F(PageFiles, ReplaceRefusesAFileThatIsGone) {
    const auto failure = tessaro::platform::replace_file(folder_ / "absent.html", "x");
    EXPECT_EQ(failure.error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(failure.file, folder_ / "absent.html");
    EXPECT_TRUE(names().empty());
}

#if defined(_WIN32)
TEST_F(PageFiles, ReplaceRefusesAReadOnlyFile) {
    const fs::path page = file("index.html", "old");
    // On Windows, taking away the write permissions sets the file's read-only attribute.
    fs::permissions(page, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(tessaro::platform::replace_file(page, "new"));
    EXPECT_EQ(content(page), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
    // Windows by default refuses to delete a read-only file, so the attribute is cleared before
    // TearDown removes the folder.
    fs::permissions(page, fs::perms::owner_write, fs::perm_options::add);
}
#else
// Given a link, the replace must put the new content into the link's target. Renaming a new file
// over the link itself would turn it into a regular file and leave real.html with "old". The
// target's mode must also survive, whatever mode a new file would get.
TEST_F(PageFiles, ReplaceKeepsTheLinkAndThePermissions) {
    const fs::path real = file("real.html", "old");
    ::chmod(real.c_str(), 0640);
    const fs::path link = folder_ / "index.html";
    fs::create_symlink(real, link);
    ASSERT_FALSE(tessaro::platform::replace_file(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(content(real), "new");
    struct stat status;
    ASSERT_EQ(::stat(real.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The limit of 4000 bytes lies between the old 3000 and the new 5000, so the write breaks off part
// way. SIGXFSZ has to be ignored for that time, because by default it ends the process before the
// write can return its error.
TEST_F(PageFiles, AFailedReplaceLeavesTheOldFile) {
    const std::string old(3000, 'o');
    const fs::path page = file("index.html", old);
    // Writes past 4000 bytes fail with EFBIG, as on a full disk.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit goes down. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    limited.rlim_cur = 4000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const auto failure = tessaro::platform::replace_file(page, std::string(5000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The limit and the handler are both back before the first check, so the checks and any report
    // they write run under normal conditions.
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(failure.error, std::errc::file_too_large);
    // Unlike the failure for a missing page, this one names no file.
    EXPECT_TRUE(failure.file.empty());
    EXPECT_EQ(content(page), old);
    EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
}
#endif

// A process id that no process has (above Linux's pid_max, never a Windows
// process id in use), and this process's own.
const std::string gone_writer = "2000000000";
#if defined(_WIN32)
const std::string this_writer = std::to_string(GetCurrentProcessId());
#else
const std::string this_writer = std::to_string(::getpid());
#endif

// The one name removed has the page's own prefix, the id of an ended process and six letters or
// digits. The others each differ in a single respect: a live writer, no id, seven characters, a
// leading zero in the id, or another page's name. The folder's name fits the pattern, "folder"
// being six letters, so only its being a folder keeps it.
TEST_F(PageFiles, StaleTemporariesOfEndedWritersGoAndNothingElse) {
    const fs::path page = file("index.html", "page");
    file(".index.html.tmp-" + gone_writer + "-a1B2c3", "left by a killed writer");
    file(".index.html.tmp-" + this_writer + "-a1b2c3", "a writer at work");
    file(".index.html.tmp-keepme", "the user's");
    file(".index.html.tmp-a1b2c3", "no writer named");
    file(".index.html.tmp-" + gone_writer + "-a1b2c3d", "not one of ours");
    file(".index.html.tmp-0" + gone_writer + "-a1b2c3", "not one of ours");
    file(".scripts.js.tmp-" + gone_writer + "-a1b2c3", "another file's");
    fs::create_directory(folder_ / (".index.html.tmp-" + gone_writer + "-folder"));
    // The expected list is the one from before the call less a single name, so a second removal
    // would fail the comparison as well as the count.
    std::vector<std::string> kept = names();
    kept.erase(std::find(kept.begin(), kept.end(), ".index.html.tmp-" + gone_writer + "-a1B2c3"));
    EXPECT_EQ(tessaro::platform::remove_stale_temporaries(page), 1);
    EXPECT_EQ(names(), kept);
}

#if !defined(_WIN32)
// The search uses the folder of the path as given and does not resolve the page's link, so the
// stray file beside real.html stays although its name and writer fit that page.
TEST_F(PageFiles, StaleTemporariesAreLookedForOnlyBesideThePageAndNeverThroughALink) {
    fs::create_directory(folder_ / "elsewhere");
    const fs::path target = file("elsewhere/real.html", "page");
    const fs::path stray = file("elsewhere/.real.html.tmp-" + gone_writer + "-a1b2c3", "not beside the page");
    const fs::path kept = file("elsewhere/kept", "a link's target");
    const fs::path page = folder_ / "index.html";
    fs::create_symlink(target, page);
    // The name fits the pattern, with "link00" as its six characters, so being a link is what
    // spares it. Neither the link nor its target may go.
    const fs::path link = folder_ / (".index.html.tmp-" + gone_writer + "-link00");
    fs::create_symlink(kept, link);
    EXPECT_EQ(tessaro::platform::remove_stale_temporaries(page), 0);
    EXPECT_TRUE(fs::exists(stray));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(content(kept), "a link's target");
}
#endif

TEST_F(PageFiles, AReplaceWithTheReadStampWritesOnlyOverThatVersion) {
    const fs::path page = file("index.html", "read");
    const ReadResult read = tessaro::platform::read_regular_file(page, 1 << 20);
    ASSERT_EQ(read.outcome, ReadResult::Outcome::read);
    tessaro::platform::FileStamp written;
    // The stamp from the read states which version may be overwritten; the last argument receives
    // the stamp of the file just written. It equals that of a fresh read, so a caller can go on to
    // a further replace without reading again.
    ASSERT_FALSE(tessaro::platform::replace_file(page, "edited", &read.stamp, &written));
    EXPECT_EQ(content(page), "edited");
    EXPECT_EQ(written, tessaro::platform::read_regular_file(page, 1 << 20).stamp);

    // Another program's edit since: in place with another size, in place
    // with the same size a moment later, or a new file renamed over it.
    const auto in_place = [&](const std::string& text) { std::ofstream(page, std::ios::binary) << text; };
    // The rename puts a different file at the page's path and takes "other" away, so the folder
    // again holds only the page.
    const auto renamed = [&](const std::string& text) {
        const fs::path other = file("other", text);
        fs::rename(other, page);
    };
    using Edit = std::function<void(const std::string&)>;
    // The first two texts are both 15 characters long, so the second edit leaves the size as it
    // was and has to be noticed by other means.
    const std::vector<std::pair<Edit, std::string>> edits = {
        {in_place, "another, longer"}, {in_place, "another, LONGER"}, {renamed, "renamed over"}};
    for (const auto& [edit, text] : edits) {
        // Each round takes a new stamp of what the last edit left. The stamp is therefore current
        // until this round's edit, and the refusal can only come from that edit.
        const tessaro::platform::FileStamp before = tessaro::platform::read_regular_file(page, 1 << 20).stamp;
        std::this_thread::sleep_for(20ms);  // past a coarse clock's tick
        edit(text);
        const auto failure = tessaro::platform::replace_file(page, "mine", &before);
        EXPECT_TRUE(failure.changed) << text;
        EXPECT_EQ(content(page), text);
        EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
    }
}

// Both locks are taken in one process, so a lock owned by the process, as classic fcntl record
// locks are, would not pass. The inner block ends the first lock's life, and the lock is then free
// at once for a try with no wait.
TEST_F(PageFiles, OneHolderOfTheLockAtATime) {
    const fs::path lock_file = folder_ / "index.html.lock";
    {
        PageLock first(lock_file, 0ms);
        ASSERT_EQ(first.outcome(), PageLock::Outcome::held);
        const auto start = std::chrono::steady_clock::now();
        PageLock second(lock_file, 100ms);
        EXPECT_EQ(second.outcome(), PageLock::Outcome::busy);
        // Busy may be reported only after the full wait has passed.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    }
    PageLock again(lock_file, 0ms);
    EXPECT_EQ(again.outcome(), PageLock::Outcome::held);

    // The lock's parent folder is not created. This is reported as unavailable, with the system's
    // error, and not as busy.
    PageLock nowhere(folder_ / "absent" / "index.html.lock", 0ms);
    EXPECT_EQ(nowhere.outcome(), PageLock::Outcome::unavailable);
    EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
}

TEST_F(PageFiles, TheLockWaitEndsWhenTheCallerSaysSo) {
    const fs::path lock_file = folder_ / "index.html.lock";
    PageLock holder(lock_file, 0ms);
    ASSERT_EQ(holder.outcome(), PageLock::Outcome::held);
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    // The callback is asked again and again during the wait, and its first true ends it: the fifth
    // call stops the wait and no sixth follows. Five calls in under a second also bound the pause
    // between tries, far below the 10 s allowed.
    PageLock waiter(lock_file, 10s, [&] { return ++asked == 5; });
    EXPECT_EQ(waiter.outcome(), PageLock::Outcome::interrupted);
    EXPECT_EQ(asked, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Taking the lock must open an existing file without truncating or writing it. The content is read
// after the inner block has released the lock.
TEST_F(PageFiles, AnExistingLockFileKeepsItsBytes) {
    const fs::path lock_file = file("index.html.lock", "left by someone");
    {
        PageLock lock(lock_file, 0ms);
        EXPECT_EQ(lock.outcome(), PageLock::Outcome::held);
    }
    EXPECT_EQ(content(lock_file), "left by someone");
}

TEST_F(PageFiles, ALockFileThatIsNoFileIsRefusedAndNothingIsMade) {
    const fs::path lock_file = folder_ / "index.html.lock";
    fs::create_directory(lock_file);
    PageLock folder(lock_file, 0ms);
    EXPECT_EQ(folder.outcome(), PageLock::Outcome::not_regular);
    EXPECT_STREQ(folder.kind(), "a folder");
    // The kinds are tried in turn at the same path, so each is removed before the next is made.
    fs::remove(lock_file);
#if !defined(_WIN32)
    // A link planted by whoever may write the folder, pointing anywhere.
    fs::create_symlink(folder_ / "planted", lock_file);
    PageLock link(lock_file, 0ms);
    EXPECT_EQ(link.outcome(), PageLock::Outcome::not_regular);
    EXPECT_STREQ(link.kind(), "a symbolic link");
    // The link's target does not exist, so an open that followed the link and created files would
    // have made "planted".
    EXPECT_FALSE(fs::exists(folder_ / "planted"));
    fs::remove(lock_file);

    ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
    PageLock fifo(lock_file, 0ms);  // opened without waiting for a writer
    EXPECT_EQ(fifo.outcome(), PageLock::Outcome::not_regular);
    EXPECT_STREQ(fifo.kind(), "a FIFO");
#endif
}

}  // namespace
