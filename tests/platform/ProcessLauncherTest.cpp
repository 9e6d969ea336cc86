/*
 * Tests runAndWait, findOnPath and startDetached by running /bin/sh, small scripts written into
 * temporary folders, and programs that are missing or not executable. A LaunchRequest is built
 * positionally from a program, its arguments, a working folder and a whileWaiting callback, with
 * environment set afterwards. The results give started, finished, exitCode and error text.
 */
#include "platform/ProcessLauncher.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace v5::platform {
namespace {

using v5::test::readFile;
using v5::test::ScopedEnv;
using v5::test::TempDir;
using v5::test::writeScript;

TEST(RunAndWait, ReportsTheExitCode) {
    struct Case {
        const char* script;
        int exitCode;
    };
    // A death by signal is reported as 128 plus the signal number, so SIGTERM (15) gives 143.
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 4", 4}, {"kill -TERM $$", 128 + 15}};
    for (const auto& c : cases) {
        auto result = runAndWait({"/bin/sh", {"-c", c.script}, {}, {}});
        EXPECT_TRUE(result.started) << c.script;
        EXPECT_TRUE(result.finished) << c.script;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
    }
}

TEST(RunAndWait, PassesArgumentsAsTheyAreInTheWorkingFolder) {
    TempDir temp;
    // Spaces, quotes, $HOME, * and an empty string would all be changed by a shell, so each must
    // reach the program unchanged.
    std::vector<std::string> arguments = {"/SYNCI", "/INC=1 /NBI", "a \"quoted\" word", "$HOME", "*", ""};
    std::vector<std::string> call = {
        "-c", "pwd > out.txt; for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> out.txt; done", "sh"};
    call.insert(call.end(), arguments.begin(), arguments.end());

    auto result = runAndWait({"sh", call, temp.path(), {}});

    ASSERT_TRUE(result.finished) << result.error;
    // canonical matches pwd, which prints the folder with any symlinks resolved.
    std::string expected = std::filesystem::canonical(temp.path()).string() + "\n";
    for (const auto& a : arguments) expected += "[" + a + "]\n";
    EXPECT_EQ(readFile(temp / "out.txt"), expected);
}

TEST(RunAndWait, ProgramThatCannotStartIsReported) {
    TempDir temp;
    v5::test::writeFile(temp / "not-executable", "#!/bin/sh\n");
    struct Case {
        const char* what;
        LaunchRequest request;
        const char* errorHas;
    };
    const Case cases[] = {
        {"missing program", {temp / "iGesPC", {}, {}, {}}, "not found"},
        {"not executable", {temp / "not-executable", {}, {}, {}}, "not found or not executable"},
        {"missing working folder", {"/bin/true", {}, temp / "nowhere", {}}, "working folder"},
    };
    for (const auto& c : cases) {
        auto result = runAndWait(c.request);
        EXPECT_FALSE(result.started) << c.what;
        EXPECT_NE(result.error.find(c.errorHas), std::string::npos) << c.what << ": " << result.error;
    }
}

TEST(RunAndWait, CallsBackWhileWaitingAndCanGiveUp) {
    TempDir temp;
    // Bounded, so a broken launcher cannot leave it running.
    LaunchRequest request{
        "/bin/sh",
        {"-c", "i=0; while [ ! -e stop ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; exit 2"},
        temp.path(),
        {}};
    int calls = 0;
    request.whileWaiting = [&] {
        // The third call creates stop, so the script ends with exit 2; returning true keeps
        // runAndWait waiting.
        if (++calls == 3) v5::test::writeFile(temp / "stop", "");
        return true;
    };
    auto result = runAndWait(request);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_GE(calls, 3);

    // A callback returning false makes runAndWait give up: the program started but did not finish.
    LaunchRequest closing{"/bin/sleep", {"0.2"}, {}, [] { return false; }};
    result = runAndWait(closing);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.finished);
}

TEST(RunAndWait, GivesTheProgramItsOwnEnvironmentEntries) {
    TempDir temp;
    ScopedEnv ours("V5_TEST_OURS", "kept");
    ScopedEnv replaced("V5_TEST_SECRET", "ours");
    LaunchRequest request{"/bin/sh", {"-c", "echo \"$V5_TEST_OURS $V5_TEST_SECRET\" > out.txt"}, temp.path(), {}};
    request.environment = {"V5_TEST_SECRET=for the program only"};
    auto result = runAndWait(request);
    ASSERT_TRUE(result.finished) << result.error;
    // The request's entry overrides the inherited V5_TEST_SECRET for the child only, while
    // V5_TEST_OURS is still inherited.
    EXPECT_EQ(readFile(temp / "out.txt"), "kept for the program only\n");
    EXPECT_STREQ(std::getenv("V5_TEST_SECRET"), "ours") << "our own environment is left alone";
}

TEST(FindOnPath, FindsOnlyExecutableFiles) {
    TempDir first, second;
    v5::test::writeFile(first / "isql-fb", "not executable");
    writeScript(second / "isql-fb", "exit 0\n");
    // PATH holds an empty entry between the two folders; the first folder's file is not executable
    // and must be skipped.
    ScopedEnv path("PATH", first.path().string() + "::" + second.path().string());

    EXPECT_EQ(findOnPath("isql-fb"), second / "isql-fb");
    EXPECT_EQ(findOnPath("isql"), std::nullopt);
    // A name containing a slash is returned as given rather than searched for.
    EXPECT_EQ(findOnPath((second / "isql-fb").string()), second / "isql-fb");
}

TEST(StartDetached, StartsWithoutWaitingAndReportsWhatCannotStart) {
    TempDir temp;
    // The script writes to a .tmp file and then renames it, so awaitFile never sees half-written
    // output.
    writeScript(temp / "viewer", "printf '%s|' \"$@\" > \"$1.tmp\" && /bin/mv \"$1.tmp\" \"$1\"\n");
    std::string error;
    EXPECT_TRUE(startDetached(temp / "viewer", {(temp / "seen").string(), "two words"}, &error)) << error;
    // Each argument is printed followed by "|"; the first argument is also the output path.
    EXPECT_EQ(v5::test::awaitFile(temp / "seen"), (temp / "seen").string() + "|two words|");

    EXPECT_FALSE(startDetached(temp / "missing", {}, &error));
    // The error text names the program that could not start.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace v5::platform
