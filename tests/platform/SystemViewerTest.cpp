/*
 * Checks that openWithSystemViewer and openDocumentAtPage launch a desktop program found on PATH
 * with the expected arguments. Recording scripts are placed in a temporary folder that becomes the
 * whole PATH. With no program there, both calls return false.
 */
#include "platform/SystemViewer.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace v5::platform {
namespace {

using v5::test::ScopedEnv;
using v5::test::TempDir;

// A stand-in for a desktop program: records its arguments in <folder>/<name>.args.
void fakeProgram(const TempDir& bin, const std::string& name) {
    // The script writes each argument followed by '|' to a .tmp file and then moves it into place,
    // so the .args file appears only once it is complete.
    auto out = (bin / (name + ".args")).string();
    v5::test::writeScript(bin / name,
                          "printf '%s|' \"$@\" > '" + out + ".tmp' && /bin/mv '" + out + ".tmp' '" + out + "'\n");
}

TEST(SystemViewer, OpensWithXdgOpenOnPath) {
    TempDir bin;
    fakeProgram(bin, "xdg-open");
    ScopedEnv path("PATH", bin.path().string());

    // The path contains spaces and must still arrive as a single argument.
    EXPECT_TRUE(openWithSystemViewer("/tmp/Creacion B.D. Firebird.log"));
    EXPECT_EQ(v5::test::awaitFile(bin / "xdg-open.args"), "/tmp/Creacion B.D. Firebird.log|");
}

TEST(SystemViewer, WithoutAViewerReportsFalseQuietly) {
    TempDir bin;
    ScopedEnv path("PATH", bin.path().string());
    EXPECT_FALSE(openWithSystemViewer("/tmp/a.log"));
    EXPECT_FALSE(openDocumentAtPage("/tmp/Vendalta5_Manual.pdf", "1"));
}

TEST(SystemViewer, DocumentOpensAtThePageWhenAReaderTakesOne) {
    struct Case {
        std::vector<std::string> installed;
        std::string used;
        std::string arguments;
    };
    // evince is preferred over xdg-open when both are present. Each reader gets its own page
    // option, and xdg-open gets the document alone, without a page.
    const Case cases[] = {
        {{"evince", "xdg-open"}, "evince", "--page-label=7|/m/Vendalta5_Manual.pdf|"},
        {{"okular"}, "okular", "--page|7|/m/Vendalta5_Manual.pdf|"},
        {{"zathura"}, "zathura", "--page=7|/m/Vendalta5_Manual.pdf|"},
        {{"xdg-open"}, "xdg-open", "/m/Vendalta5_Manual.pdf|"},
    };
    for (const auto& c : cases) {
        TempDir bin;
        for (const auto& name : c.installed) fakeProgram(bin, name);
        ScopedEnv path("PATH", bin.path().string());
        EXPECT_TRUE(openDocumentAtPage("/m/Vendalta5_Manual.pdf", "7")) << c.used;
        EXPECT_EQ(v5::test::awaitFile(bin / (c.used + ".args")), c.arguments) << c.used;
    }
}

}  // namespace
}  // namespace v5::platform
