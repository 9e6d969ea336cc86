/*
 * Tests replaceFile and FileLock against real files in a temporary folder. replaceFile is checked
 * for four things: it replaces a symlink at the name instead of writing through it, it sets the
 * modes on new and existing files, it leaves no temporary behind, and it keeps one writer's text
 * whole when threads write at once. FileLock is checked for refusing a second taker while naming
 * the holder's process id and label, and for coming free once unlocked or once its holder process
 * is killed. It is also checked for throwing rather than following a symlink at the lock path.
 */
#include "platform/FileLock.h"
#include "platform/Files.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace v5::platform {
namespace {

namespace fs = std::filesystem;
using v5::test::modeOf;
using v5::test::readFile;
using v5::test::TempDir;
using v5::test::writeFile;

// Sets the umask while it lives.
struct ScopedUmask {
    // The mask ::umask returned when the guard was made, put back by the destructor.
    mode_t old;
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

TEST(ReplaceFile, ReplacesALinkAtTheNameAndNeverWritesThroughIt) {
    TempDir temp;
    writeFile(temp / "target", "kept");
    fs::create_symlink(temp / "target", temp / "file");
    ASSERT_TRUE(replaceFile(temp / "file", "new", 0660));
    EXPECT_FALSE(fs::is_symlink(temp / "file"));
    EXPECT_EQ(readFile(temp / "file"), "new");
    EXPECT_EQ(readFile(temp / "target"), "kept");
    // Exactly two entries remain, target and file, so whatever temporary replaceFile used was
    // renamed away or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2) << "no temporary left";
}

TEST(ReplaceFile, ANewFileHasTheModeGivenAndAnOldOneLosesOnlyWhatOthersMayDo) {
    TempDir temp;
    // A zero umask clears no bits, so the modes seen are exactly the ones replaceFile chose.
    ScopedUmask mask(0);
    ASSERT_TRUE(replaceFile(temp / "new", "x", 0660));
    EXPECT_EQ(modeOf(temp / "new"), 0660u);
    writeFile(temp / "old", "x");
    ::chmod((temp / "old").c_str(), 0644);
    ASSERT_TRUE(replaceFile(temp / "old", "y", 0660, Durability::Unsynced));
    // An existing 0644 with 0660 requested ends at 0640: the group keeps its old read-only bits
    // instead of taking the requested 6, and the others' read bit is gone.
    EXPECT_EQ(modeOf(temp / "old"), 0640u);
}

// Writers of several threads (as of several processes) each take a temporary of their own:
// the file always holds one writer's text whole.
TEST(ReplaceFile, ConcurrentWritersNeverShareATemporary) {
    TempDir temp;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            // Each writer's text is 20000 copies of its own letter, so any mix of two writers
            // would show a second letter.
            const std::string text(20000, static_cast<char>('a' + w));
            for (int i = 0; i < 50; ++i)
                if (!replaceFile(temp / "status", text, 0660, Durability::Unsynced)) ++failures;
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    const std::string text = readFile(temp / "status");
    ASSERT_EQ(text.size(), 20000u);
    // npos from find_first_not_of(text[0]) means every byte equals the first one.
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
}

TEST(FileLock, TheSecondTakerIsToldWhoHoldsItAndGetsItOnceLetGo) {
    TempDir temp;
    ScopedUmask mask(0);
    FileLock first(temp / ".lock");
    ASSERT_TRUE(first.tryLock("vendalta5-cli serve"));
    // With umask 0 the lock file is created 0660.
    EXPECT_EQ(modeOf(temp / ".lock"), 0660u);
    FileLock second(temp / ".lock");
    EXPECT_FALSE(second.tryLock("otro"));
    // Both locks live in this one process, yet the second is still refused, and holder() names
    // getpid() followed by the first taker's label in parentheses.
    EXPECT_NE(second.holder().find("el proceso " + std::to_string(::getpid()) + " (vendalta5-cli serve)"),
              std::string::npos)
        << second.holder();
    first.unlock();
    // unlock on the first object lets a later tryLock on the second succeed.
    EXPECT_TRUE(second.tryLock("otro"));
}

// The lock goes with its process: a holder killed leaves the lock free.
TEST(FileLock, AKilledHolderLeavesItFree) {
    TempDir temp;
    // The pipe tells the parent when the child holds the lock, so the parent's check cannot run
    // before the child's tryLock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        FileLock held(temp / ".lock");
        // The child writes only after taking the lock, then pauses until killed; _exit keeps the
        // forked copy from running the test's destructors and exit handlers.
        if (held.tryLock("hijo") && ::write(ready[1], "x", 1) == 1) ::pause();
        ::_exit(1);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child never took the lock";
    FileLock lock(temp / ".lock");
    // Refused while the child lives, and holder() shows the child's label.
    EXPECT_FALSE(lock.tryLock("padre"));
    EXPECT_NE(lock.holder().find("(hijo)"), std::string::npos) << lock.holder();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // After SIGKILL and waitpid the child's descriptors are closed by the kernel, which frees its
    // lock.
    EXPECT_TRUE(lock.tryLock("padre"));
}

TEST(FileLock, ALinkAtTheNameIsNotFollowed) {
    TempDir temp;
    // A dangling link: its target does not exist yet.
    fs::create_symlink(temp / "target", temp / ".lock");
    FileLock lock(temp / ".lock");
    EXPECT_THROW(lock.tryLock("x"), std::system_error);
    // target still missing proves tryLock created nothing through the link.
    EXPECT_FALSE(fs::exists(temp / "target"));
}

}  // namespace
}  // namespace v5::platform
