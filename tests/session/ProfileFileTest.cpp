/*
 * Exercises ProfileFile, which reads and writes keyed values of an INI-style settings file, using
 * a fresh temporary folder in each test. Reading a missing file returns the caller's defaults and
 * does not create the file. A write rewrites the file by renaming a new copy over it. The tests
 * therefore check which names remain in the folder, the file's mode, and that untouched lines keep
 * their bytes. Every failure case must raise std::system_error and leave the old content in place;
 * two RAII helpers impose the failing condition only while one write runs.
 */
#include "session/ProfileFile.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <functional>
#include <system_error>

namespace v5::session {
namespace {

namespace fs = std::filesystem;
using v5::test::readFile;
using v5::test::TempDir;
using v5::test::writeFile;

// Sorting makes the comparison with an expected vector independent of the order directory_iterator
// yields entries in.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The string, int and bool reads each return their own default, and none of them brings the file
// into existence.
TEST(ProfileFile, MissingFileReadsDefaultsAndIsNotCreatedByReading) {
    TempDir temp;
    ProfileFile file(temp / "conf_Tablet.ini");
    EXPECT_EQ(file.readString("CONEXION", "UltimoServidor", "localHost (Mi PC)"), "localHost (Mi PC)");
    EXPECT_EQ(file.readInt("X_1_GENERAL", "CONTROLPETICIONESCADAXSEGUNDOS", 5), 5);
    EXPECT_FALSE(file.readBool("X_1_GENERAL", "GENERARALBARANESSOBREPEDIDOSVENTA", false));
    EXPECT_FALSE(fs::exists(file.path()));
}

TEST(ProfileFile, EachWriteUpdatesTheFileAndKeepsTheRest) {
    TempDir temp;
    const std::string original = "; hecho a mano\r\n[CONEXION]\r\nUltimoUsuario=ANA\r\nOtra=1\r\n\r\n[Z]\r\nk=v\r\n";
    writeFile(temp / "conf_Tablet.ini", original);
    ::chmod((temp / "conf_Tablet.ini").c_str(), 0640);
    ProfileFile file(temp / "conf_Tablet.ini");

    // Section and key match regardless of case, but the line keeps its original spelling
    // UltimoUsuario. Only the value changes, and the CRLF line ends stay.
    file.writeString("conexion", "ULTIMOUSUARIO", "LUIS");
    EXPECT_EQ(readFile(file.path()),
              "; hecho a mano\r\n[CONEXION]\r\nUltimoUsuario=LUIS\r\nOtra=1\r\n\r\n[Z]\r\nk=v\r\n");
    // A key new to the section goes after its last key and before the blank line that separates it
    // from [Z], with the file's CRLF ending.
    file.writeInt("CONEXION", "UltimaEmpresa", 12);
    EXPECT_EQ(file.readInt("Conexion", "ultimaempresa", 0), 12);
    EXPECT_EQ(readFile(file.path()),
              "; hecho a mano\r\n[CONEXION]\r\nUltimoUsuario=LUIS\r\nOtra=1\r\nUltimaEmpresa=12\r\n\r\n[Z]\r\nk=v\r\n");
    // The content arrives through a replacement file, so the 0640 mode set above has to be carried
    // over rather than taken from the umask.
    EXPECT_EQ(v5::test::modeOf(file.path()), 0640u) << "the file keeps its permissions";
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"conf_Tablet.ini"}) << "no temporary file is left";
}

// A link at the settings file's name is neither read nor written through: what it points
// to stays untouched, and the operator hears why the settings cannot be used.
TEST(ProfileFile, ALinkAtTheNameIsNotFollowed) {
    TempDir temp;
    writeFile(temp / "real.ini", "[S]\nk=1\n");
    fs::create_symlink(temp / "real.ini", temp / "conf_Tablet.ini");
    ProfileFile file(temp / "conf_Tablet.ini");
    try {
        file.readInt("S", "k", 0);
        ADD_FAILURE() << "a link was read";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    // A keyed write has to read the current content first, so it is refused too, and the link's
    // target real.ini keeps its text.
    EXPECT_THROW(file.writeInt("S", "k", 2), std::system_error);
    EXPECT_EQ(readFile(temp / "real.ini"), "[S]\nk=1\n");
    EXPECT_TRUE(fs::is_symlink(temp / "conf_Tablet.ini"));
    // A whole new file replaces the link itself.
    file.save(ProfileText::parse("[S]\nk=3\n"));
    // save writes a complete new text without reading the old one. It replaces the link itself,
    // not its target, which is why real.ini is still unchanged.
    EXPECT_FALSE(fs::is_symlink(temp / "conf_Tablet.ini"));
    EXPECT_EQ(file.readInt("S", "k", 0), 3);
    EXPECT_EQ(readFile(temp / "real.ini"), "[S]\nk=1\n");
}

// The file holds the protected password: never readable by others, whatever the umask.
TEST(ProfileFile, ANewFileIsNotReadableByOthers) {
    TempDir temp;
    // With the umask cleared, the resulting 0660 can only come from the writer itself; the old
    // mask is restored right after the single write.
    const mode_t old = ::umask(0);
    ProfileFile(temp / "conf_Tablet.ini").writeInt("S", "k", 1);
    ::umask(old);
    EXPECT_EQ(v5::test::modeOf(temp / "conf_Tablet.ini"), 0660u);
}

TEST(ProfileFile, AFileThatExistsButCannotBeReadIsAnError) {
    TempDir temp;
    // A directory at the settings name exists but cannot be read as a file, so both reads and
    // writes raise instead of working from defaults.
    fs::create_directory(temp / "conf_Tablet.ini");
    ProfileFile file(temp / "conf_Tablet.ini");
    EXPECT_THROW(file.readString("CONEXION", "UltimoUsuario", "SYSDBA"), std::system_error)
        << "defaults here would let the next write replace a file we never read";
    EXPECT_THROW(file.writeString("CONEXION", "UltimoUsuario", "ANA"), std::system_error);
}

// Runs as an ordinary user while it lives when the tests run as root, whom folder
// permissions do not stop.
class AsOrdinaryUser {
public:
    // Identity changes only under root. setegid runs before seteuid because once the effective
    // user is no longer root the group could not be changed. switched_ is true only if both calls
    // succeeded.
    AsOrdinaryUser() {
        if (::geteuid() == 0) {
            switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        }
    }
    // Reverses the order of the constructor: regaining the root user is what allows the group to
    // be set back. Return values are ignored.
    ~AsOrdinaryUser() {
        if (switched_) {
            [[maybe_unused]] int a = ::seteuid(0);
            [[maybe_unused]] int b = ::setegid(0);
        }
    }

private:
    bool switched_ = false;
};

// Limits how large a file this process may write while it lives.
class FileSizeLimit {
public:
    // Only the soft limit rlim_cur is lowered and the hard limit from old_ is kept, so the
    // destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST(ProfileFile, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
    // The 200-character comment makes the original 232 bytes, well above the 64-byte limit of the
    // second case, so the rewrite cannot complete there.
    const std::string original = "[CONEXION]\nUltimoUsuario=ANA\n; " + std::string(200, 'x') + "\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, std::function<void()> write)> run;
    };
    const Case cases[] = {
        {"read-only folder",
         [](const fs::path& folder, std::function<void()> write) {
             // Without write permission on the folder, no new copy can be created beside the
             // settings file. The user switch makes this hold under root as well.
             fs::permissions(folder, fs::perms(0555));
             AsOrdinaryUser user;
             write();
         }},
        {"file size limit (a full disk)",
         [](const fs::path&, std::function<void()> write) {
             FileSizeLimit limit(64);
             write();
         }},
    };
    for (const auto& c : cases) {
        TempDir temp;
        fs::permissions(temp.path(), fs::perms(0755));
        writeFile(temp / "conf_Tablet.ini", original);
        ProfileFile file(temp / "conf_Tablet.ini");
        bool raised = false;
        // The write runs inside the case's lambda, so the restriction is in force only while it
        // executes. The raised error must name the settings file's path.
        c.run(temp.path(), [&] {
            try {
                file.writeString("CONEXION", "UltimoUsuario", "LUIS");
            } catch (const std::system_error& e) {
                raised = true;
                EXPECT_NE(std::string(e.what()).find(file.path().string()), std::string::npos) << e.what();
            }
        });
        // Write permission is restored before the checks so that TempDir can remove the folder's
        // contents when it goes out of scope.
        fs::permissions(temp.path(), fs::perms(0755));
        EXPECT_TRUE(raised) << c.what;
        EXPECT_EQ(readFile(file.path()), original) << c.what;
        // Only the settings file remains, so the failed write's temporary copy must have been
        // removed.
        EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"conf_Tablet.ini"}) << c.what;
    }
}

TEST(ProfileFile, ACopyLeftByAKilledWriteGoesAtTheNextWriteAndALiveOneStays) {
    TempDir temp;
    ProfileFile file(temp / "conf_Tablet.ini");
    file.writeString("CONEXION", "UltimaClave", "v5sb1:protected");
    // A writer killed before its rename leaves its copy, protected password and all.
    writeFile(temp / "conf_Tablet.ini.tmp123456", "[CONEXION]\nUltimaClave=v5sb1:protected\n");
    // A writer that is still at work holds its copy locked.
    writeFile(temp / "conf_Tablet.ini.tmp999", "in progress");
    int live = ::open((temp / "conf_Tablet.ini.tmp999").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // This name is not the kind of copy a writer leaves, so every cleanup must leave it alone.
    writeFile(temp / "conf_Tablet.ini.tmp-other", "not a copy of ours");

    // This write removes the unlocked .tmp123456 copy and keeps the locked .tmp999 and the
    // unrelated name.
    file.writeInt("CONEXION", "UltimaEmpresa", 2);
    EXPECT_EQ(namesIn(temp.path()),
              (std::vector<std::string>{"conf_Tablet.ini", "conf_Tablet.ini.tmp-other", "conf_Tablet.ini.tmp999"}));
    ::close(live);
    // Closing the descriptor released the lock, so this write removes .tmp999 too.
    file.writeInt("CONEXION", "UltimaEmpresa", 3);
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"conf_Tablet.ini", "conf_Tablet.ini.tmp-other"}));
    EXPECT_EQ(file.readInt("CONEXION", "UltimaEmpresa", 0), 3);
}

TEST(ProfileFile, AMissingFolderRaises) {
    TempDir temp;
    // For reading, a missing parent folder behaves like a missing file. A write cannot create its
    // copy there and raises.
    ProfileFile file(temp / "missing/conf_Tablet.ini");
    EXPECT_EQ(file.readString("S", "k", "d"), "d");
    EXPECT_THROW(file.writeString("S", "k", "v"), std::system_error);
}

}  // namespace
}  // namespace v5::session
