/*
 * Checks that the program folder defaults to the executable's parent folder, that an override
 * replaces it until reset, and that a relative override is resolved against the working folder.
 */
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

namespace v5::platform {
namespace {

TEST(ProgramFolder, IsTheExecutablesFolderUnlessOverridden) {
    EXPECT_EQ(programFolder(), executablePath().parent_path());

    // The trailing slash of the override is expected to be dropped in the result.
    setProgramFolder("/srv/vendalta5/");
    EXPECT_EQ(programFolder(), std::filesystem::path("/srv/vendalta5"));

    resetProgramFolder();
    EXPECT_EQ(programFolder(), executablePath().parent_path());
}

TEST(ProgramFolder, RelativeOverrideIsMadeAbsolute) {
    setProgramFolder("home");
    EXPECT_EQ(programFolder(), std::filesystem::current_path() / "home");
    resetProgramFolder();
}

}  // namespace
}  // namespace v5::platform
