/*
 * Tests resolvePaths on a table of sources, comparing each result with Paths::inFolder built from
 * the expected program and manual folders. It also checks the fixed file names Paths gives inside
 * those folders, and pathsOfThisProcess with and without a home option.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace v5::platform {
namespace {

namespace fs = std::filesystem;

struct PathsCase {
    const char* name;
    PathsSource source;
    fs::path programFolder;  // expected
    fs::path manualFolder;   // expected
};

// Each PathsCase runs as its own test, named by its name field through the lambda below.
class PathsRules : public ::testing::TestWithParam<PathsCase> {};

TEST_P(PathsRules, ChooseTheFolders) {
    const auto& c = GetParam();
    EXPECT_EQ(resolvePaths(c.source), Paths::inFolder(c.programFolder, c.manualFolder));
}

// Working folder that relative home options are resolved against.
const fs::path cwd = "/home/ana";

// The program folder is chosen in this order: home option, then home variable, then either
// /var/lib/vendalta5 for an installed executable or the executable's own folder in a build tree.
// The manual folder follows the executable's prefix (…/bin to …/share/vendalta5), or its own
// folder in a build tree. Home options are normalised: "/srv/v5/" loses its slash and
// "pruebas/../casa" becomes /home/ana/casa.
INSTANTIATE_TEST_SUITE_P(
    Sources, PathsRules,
    ::testing::Values(
        PathsCase{"InstalledUsesTheSharedFolder",
                  {.executable = "/usr/bin/vendalta5-cli", .workingFolder = cwd},
                  "/var/lib/vendalta5",
                  "/usr/share/vendalta5"},
        PathsCase{"InstalledElsewhereKeepsItsShareFolder",
                  {.executable = "/usr/local/bin/vendalta5-server", .workingFolder = cwd},
                  "/var/lib/vendalta5",
                  "/usr/local/share/vendalta5"},
        PathsCase{"BuildTreeUsesTheExecutablesFolder",
                  {.executable = "/src/v5/build/src/cli/vendalta5-cli", .workingFolder = cwd},
                  "/src/v5/build/src/cli",
                  "/src/v5/build/src/cli"},
        PathsCase{"HomeOptionWinsOverAll",
                  {.home = "/srv/v5/",
                   .homeVariable = "/srv/other",
                   .executable = "/usr/bin/vendalta5-cli",
                   .workingFolder = cwd},
                  "/srv/v5",
                  "/usr/share/vendalta5"},
        PathsCase{"RelativeHomeIsTakenFromTheWorkingFolder",
                  {.home = "pruebas/../casa", .executable = "/usr/bin/vendalta5-cli", .workingFolder = cwd},
                  "/home/ana/casa",
                  "/usr/share/vendalta5"},
        PathsCase{"EnvironmentWinsOverTheInstalledDefault",
                  {.homeVariable = "/srv/other", .executable = "/usr/bin/vendalta5-cli", .workingFolder = cwd},
                  "/srv/other",
                  "/usr/share/vendalta5"},
        PathsCase{"EnvironmentWinsOverTheBuildTree",
                  {.homeVariable = "/srv/other", .executable = "/b/src/gui/vendalta5-server", .workingFolder = cwd},
                  "/srv/other",
                  "/b/src/gui"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, NameEveryFileInsideTheirFolders) {
    const Paths p = Paths::inFolder("/var/lib/vendalta5", "/usr/share/vendalta5");
    EXPECT_EQ(p.settingsFile, "/var/lib/vendalta5/conf_Tablet.ini");
    EXPECT_EQ(p.activityLog, "/var/lib/vendalta5/Vendalta5_Servidor_LOG.txt");
    EXPECT_EQ(p.statusFile, "/var/lib/vendalta5/Vendalta5_Estado.txt");
    EXPECT_EQ(p.igesStatusFile, "/var/lib/vendalta5/Vendalta5_Estado_iGes.txt");
    EXPECT_EQ(p.creationErrors, "/var/lib/vendalta5/Creacion B.D. Firebird.log");
    EXPECT_EQ(p.manual, "/usr/share/vendalta5/Vendalta5_Manual.pdf");
    // The iGesPC program has a fixed absolute path, outside both folders.
    EXPECT_EQ(p.igesProgram, "/opt/iGesPC/iGesPC");
}

TEST(Paths, OfThisProcessFollowTheHomeOption) {
    EXPECT_EQ(pathsOfThisProcess("/srv/v5").programFolder, "/srv/v5");
    // An empty home counts as no option, and here the manual lands in the test executable's own
    // folder, as in the build-tree case.
    EXPECT_EQ(pathsOfThisProcess("").manual.parent_path(), executablePath().parent_path());
}

}  // namespace
}  // namespace v5::platform
