/*
 * Tests how the error notice's caption and text are built, and the operation that opens the manual
 * at a page. PATH is narrowed to a temporary folder, and RecordingPorts captures any dialog the
 * operation shows.
 */
#include "RecordingPorts.h"
#include "operations/Manual.h"
#include "ports/MessageDialogs.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace v5::ports {
using test::RecordedCall;
using test::RecordingPorts;
namespace {

TEST(AvisoError, CaptionAndTextAsTheDialogShowsThem) {
    struct Case {
        std::string corto, largo, caption, text;
    };
    // The caption gains two leading spaces, and the text gains two tab-newline pairs before the
    // long message, even when that message is empty.
    const Case cases[] = {
        {"Error General", "lock conflict on no wait transaction", "  Error General",
         "\t\n\t\nlock conflict on no wait transaction"},
        {"Error General", "", "  Error General", "\t\n\t\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(avisoErrorCaption(c.corto), c.caption);
        EXPECT_EQ(avisoErrorText(c.largo), c.text);
    }
}

TEST(AbrirManual, OpensTheManualAtThePage) {
    v5::test::TempDir bin;
    auto args = bin / "evince.args";
    // A reader script that records its arguments, written the same way as in the viewer tests.
    v5::test::writeScript(bin / "evince", "printf '%s|' \"$@\" > '" + args.string() + ".tmp' && /bin/mv '" +
                                              args.string() + ".tmp' '" + args.string() + "'\n");
    v5::test::ScopedEnv path("PATH", bin.path().string());
    // A minimal PDF header, so that the manual file exists.
    v5::test::writeFile(bin / "Vendalta5_Manual.pdf", "%PDF-1.4\n");
    RecordingPorts ports;

    EXPECT_TRUE(operations::AbrirManual(bin / "Vendalta5_Manual.pdf", "1", ports));
    EXPECT_EQ(v5::test::awaitFile(args), "--page-label=1|" + (bin / "Vendalta5_Manual.pdf").string() + "|");
    // Success shows the operator no dialog at all.
    EXPECT_TRUE(ports.calls().empty());
}

// A missing manual and a missing reader both leave the operator the same warning.
TEST(AbrirManual, WithoutTheManualOrAReaderTellsTheOperator) {
    // With false, the manual is missing but a reader is present; with true, the manual is present
    // but no reader is on PATH.
    for (const bool manualThere : {false, true}) {
        v5::test::TempDir bin;
        v5::test::ScopedEnv path("PATH", bin.path().string());
        if (manualThere) {
            v5::test::writeFile(bin / "Vendalta5_Manual.pdf", "%PDF-1.4\n");
        } else {
            v5::test::writeScript(bin / "evince", "touch '" + (bin / "ran").string() + "'\n");
        }
        RecordingPorts ports;

        EXPECT_FALSE(operations::AbrirManual(bin / "Vendalta5_Manual.pdf", "1", ports));
        EXPECT_EQ(
            ports.texts(),
            std::vector<std::string>{"dialogs.showMessage(AVISO - No es posible visualizar el fichero de Ayuda ...)"})
            << manualThere;
        // The absent marker shows that the reader is never launched when the manual is missing.
        EXPECT_FALSE(std::filesystem::exists(bin / "ran"));
    }
}

}  // namespace
}  // namespace v5::ports
