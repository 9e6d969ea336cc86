/*
 * Loads the built UDF library with dlopen and checks its exported names against the FreeUDFLib
 * ENTRY_POINT declarations read from UDF_DECLARATIONS. It then checks the return values of the
 * debug hooks and IBPassword, and how IBTempPath reads TMPDIR.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Reads the whole declaration file and collects each entry-point name made only of letters. A
// missing file gives an empty set, which the test stops on.
std::set<std::string> declaredEntryPoints() {
    std::ifstream in(UDF_DECLARATIONS);
    std::stringstream all;
    all << in.rdbuf();
    const std::string sql = all.str();
    std::set<std::string> names;
    const std::regex entry("ENTRY_POINT '([A-Za-z]+)' MODULE_NAME 'FreeUDFLib'");
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), entry); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Firebird finds the functions by name with dlsym, so every declared entry
// point must be exported from the built file under its exact name.
TEST(UdfLibrary, EveryDeclaredEntryPointIsExported) {
    const std::set<std::string> names = declaredEntryPoints();
    ASSERT_FALSE(names.empty()) << UDF_DECLARATIONS;
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // rather than at a later call.
    void* lib = dlopen(UDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : names) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    // Helpers stay private, so they cannot clash with other modules.
    EXPECT_EQ(dlsym(lib, "_ZN3udf12roundDecimalEdi"), nullptr);
    dlclose(lib);
}

TEST(UdfEnvironment, DebugHooksAcceptAnythingAndPasswordsAreNotHashed) {
    EXPECT_EQ(Debug("message"), 0);
    EXPECT_EQ(Debug(nullptr), 0);
    EXPECT_EQ(SetDebuggerOutput("/dev/null"), 0);
    EXPECT_EQ(CloseDebuggerOutput(), 0);
    EXPECT_EQ(str(IBPassword("masterkey")), "");
}

TEST(UdfEnvironment, TempPathEndsInASlash) {
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* tmpdir;
        const char* expected;
    };
    // An absolute TMPDIR gets a trailing slash if it has none, while a relative or empty one falls
    // back to /tmp/.
    const Case cases[] = {{"/var/tmp", "/var/tmp/"}, {"/srv/t/", "/srv/t/"}, {"relative", "/tmp/"}, {"", "/tmp/"}};
    for (const Case& c : cases) {
        setenv("TMPDIR", c.tmpdir, 1);
        EXPECT_EQ(str(IBTempPath()), c.expected) << c.tmpdir;
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(str(IBTempPath()), "/tmp/");
    // Restores the caller's TMPDIR only if it existed; otherwise it stays unset, as left above.
    if (saved) setenv("TMPDIR", keep.c_str(), 1);
}

}  // namespace
