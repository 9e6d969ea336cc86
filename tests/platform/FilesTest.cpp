/*
 * Tests the file helpers against real descriptors and folders: writeAll on a pipe and on a
 * read-only descriptor, renameNoReplace, lockExclusive with a time limit, PrivateFolder and
 * removeStalePrivateFolders under a TMPDIR set to a temporary folder, readPasswordFile's accepted
 * and refused inputs, and firstFolderClosedTo for the server account. Failures are checked through
 * errno, a thrown std::system_error or the text of a PasswordFileError.
 */
#include "platform/Files.h"
#include "platform/PasswordFile.h"
#include "platform/PrivateFolder.h"
#include "platform/ServerAccount.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace v5::platform {
namespace {

namespace fs = std::filesystem;
using v5::test::modeOf;
using v5::test::readFile;
using v5::test::ScopedEnv;
using v5::test::TempDir;
using v5::test::writeFile;

TEST(WriteAll, WritesMoreThanAPipeTakesAtOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One MiB is more than a pipe takes at once, so writeAll must keep writing after partial
    // writes while the reader thread drains the other end.
    const std::string text(1 << 20, 'x');
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        // Reads until read returns 0, which happens only after the write end is closed below.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(writeAll(fds[1], text.data(), text.size()));
    ::close(fds[1]);
    // Joined only after closing fds[1], otherwise the reader would never see end of file.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, text);

    UniqueFd readOnly(::open("/dev/null", O_RDONLY));
    EXPECT_FALSE(writeAll(readOnly.get(), "x", 1));
    // writeAll fails and leaves errno at EBADF, the error write gives for a descriptor not open
    // for writing.
    EXPECT_EQ(errno, EBADF);
}

TEST(RenameNoReplace, NeverReplacesAnExistingName) {
    TempDir temp;
    writeFile(temp / "new", "new");
    writeFile(temp / "old", "old");
    UniqueFd dir(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY));
    // Refused with EEXIST, and the old file keeps its text.
    EXPECT_FALSE(renameNoReplace(dir.get(), "new", dir.get(), "old"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(temp / "old"), "old");
    EXPECT_TRUE(renameNoReplace(dir.get(), "new", dir.get(), "final"));
    EXPECT_EQ(readFile(temp / "final"), "new");
    EXPECT_FALSE(fs::exists(temp / "new"));
}

TEST(LockExclusive, WaitsForTheHolderAndGivesUpAfterItsPatience) {
    TempDir temp;
    // Two separate opens give two open file descriptions, so a flock held on one blocks the other
    // even within one process.
    UniqueFd held(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY));
    UniqueFd other(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    // 100 ms of waiting is not enough while held is locked.
    EXPECT_FALSE(lockExclusive(other.get(), std::chrono::milliseconds(100)));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Closing held after about 100 ms drops its flock, and the 30 s wait below then succeeds
        // long before its limit.
        held.reset();
    });
    EXPECT_TRUE(lockExclusive(other.get(), std::chrono::seconds(30)));
    release.join();
}

class PrivateFolderTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Members are built in declaration order, so tmp exists before TMPDIR is set to its path.
    ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
};

TEST_F(PrivateFolderTest, IsOursAloneAndGoesWithEverythingInIt) {
    fs::path where;
    {
        PrivateFolder folder("create");
        where = folder.path();
        EXPECT_EQ(where.parent_path(), tmp.path());
        // The folder sits directly in TMPDIR, named with the fixed prefix, the purpose and a dash.
        EXPECT_TRUE(where.filename().string().starts_with("vendalta5-create-"));
        EXPECT_EQ(modeOf(where), 0700u);
        auto file = folder.writeFile("BDVendalta.sql", "CREATE DATABASE 'x';\n");
        EXPECT_EQ(readFile(file), "CREATE DATABASE 'x';\n");
        EXPECT_EQ(modeOf(file), 0600u);
        // writeFile refuses a name that already exists rather than overwriting it.
        EXPECT_THROW(folder.writeFile("BDVendalta.sql", "again"), std::system_error) << "never an existing file";
        fs::create_symlink(tmp / "victim", where / "link.sql");
        // A symlink at the name also makes writeFile throw, and the link's target is never
        // created.
        EXPECT_THROW(folder.writeFile("link.sql", "through a link"), std::system_error);
        EXPECT_FALSE(fs::exists(tmp / "victim"));
    }
    // Leaving the scope removed the folder together with the file written into it.
    EXPECT_FALSE(fs::exists(where));
}

TEST_F(PrivateFolderTest, AKilledRunsFolderGoesAtTheNextSweepAndALiveOneStays) {
    // What a run killed with its script in place leaves.
    fs::create_directory(tmp / "vendalta5-create-AbC123");
    fs::permissions(tmp / "vendalta5-create-AbC123", fs::perms::owner_all);
    writeFile(tmp / "vendalta5-create-AbC123/BDVendalta.sql", "secret");
    fs::create_directory(tmp / "vendalta5-other-XyZ789");
    fs::create_directory(tmp / "unrelated");
    PrivateFolder live("create");
    live.writeFile("BDVendalta.sql", "in use");

    // Exactly one folder is swept: the stale one of the same purpose. The live folder, one of
    // another purpose and an unrelated name all stay.
    EXPECT_EQ(removeStalePrivateFolders("create"), 1);
    EXPECT_FALSE(fs::exists(tmp / "vendalta5-create-AbC123"));
    EXPECT_TRUE(fs::exists(live.path() / "BDVendalta.sql"));
    EXPECT_TRUE(fs::exists(tmp / "vendalta5-other-XyZ789")) << "another purpose's folders are not ours to sweep";
    EXPECT_TRUE(fs::exists(tmp / "unrelated"));
}

TEST(ReadPasswordFile, TellsWhatIsWrongWithTheFile) {
    TempDir temp;
    writeFile(temp / "ok", "s3cr3t\nsecond line\n");
    writeFile(temp / "crlf", "s3cr3t\r\n");
    writeFile(temp / "no-end", " with blanks ");
    writeFile(temp / "empty", "");
    writeFile(temp / "first-empty", "\nlater\n");
    fs::create_directory(temp / "folder");
    fs::create_symlink("loop", temp / "loop");
    struct Case {
        const char* name;
        // says is a piece of text the refusal's message must contain; it is unused for accepted
        // cases.
        const char* password;  // nullptr: refused
        const char* says;
    };
    // Accepted cases show that only the first line is taken, a trailing CR is dropped and blanks
    // are kept. Refused ones cover a missing file, a folder, a self-pointing link, a path through
    // a regular file, an empty file and an empty first line.
    const Case cases[] = {
        {"ok", "s3cr3t", ""},
        {"crlf", "s3cr3t", ""},
        {"no-end", " with blanks ", ""},
        {"missing", nullptr, "no existe"},
        {"folder", nullptr, "es una carpeta"},
        {"loop", nullptr, "no se puede leer"},
        {"ok/below", nullptr, "no se puede leer"},
        {"empty", nullptr, "está vacío"},
        {"first-empty", nullptr, "vacía la primera línea"},
    };
    for (const auto& c : cases) {
        if (c.password) {
            EXPECT_EQ(readPasswordFile(temp / c.name), c.password) << c.name;
            continue;
        }
        try {
            readPasswordFile(temp / c.name);
            ADD_FAILURE() << c.name << " was read";
        } catch (const PasswordFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
        }
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(writeAll(fds[1], "from a pipe\n", 12));
    ::close(fds[1]);
    // A /dev/fd path stands for a pipe, as shell process substitution passes it; the pipe yields
    // the first line without its newline.
    EXPECT_EQ(readPasswordFile("/dev/fd/" + std::to_string(fds[0])), "from a pipe") << "--password-file <(...)";
    ::close(fds[0]);
}

TEST(ServerAccount, FoldersTheServerCannotPassAreNamed) {
    auto account = serverAccount();
    // The rest needs the server's account to exist on this host.
    ASSERT_TRUE(account) << "the Firebird server's account";
    TempDir temp;
    fs::create_directories(temp / "closed/inner");
    fs::create_directories(temp / "open/inner");
    fs::permissions(temp / "closed", fs::perms(0700));
    fs::permissions(temp / "open", fs::perms(0711));
    // 0700 shuts others out, so the closed folder is named; 0711 lets them pass, so nothing is
    // returned; a missing path is named itself.
    EXPECT_EQ(firstFolderClosedTo(*account, temp / "closed/inner"), temp / "closed");
    EXPECT_EQ(firstFolderClosedTo(*account, temp / "open/inner"), std::nullopt);
    EXPECT_EQ(firstFolderClosedTo(*account, temp / "missing"), temp / "missing");

    // Its group opens what others may not enter.
    fs::permissions(temp / "closed", fs::perms(0710));
    // uid -1 leaves the owner unchanged while the group becomes the account's, whose execute bit
    // in 0710 lets it pass.
    ASSERT_EQ(::chown((temp / "closed").c_str(), static_cast<uid_t>(-1), account->gid), 0);
    EXPECT_EQ(firstFolderClosedTo(*account, temp / "closed/inner"), std::nullopt);
}

}  // namespace
}  // namespace v5::platform
