#include "RecordingPorts.h"
#include "operations/Manual.h"
#include "platform/ProgramFolder.h"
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

TEST(AbrirManual, OpensTheManualInTheProgramFolderAtThePage) {
    v5::test::TempDir bin;
    auto args = bin / "evince.args";
    v5::test::writeScript(bin / "evince", "printf '%s|' \"$@\" > '" + args.string() + ".tmp' && /bin/mv '" +
                                              args.string() + ".tmp' '" + args.string() + "'\n");
    v5::test::ScopedEnv path("PATH", bin.path().string());
    platform::setProgramFolder("/opt/vendalta5");
    RecordingPorts ports;

    EXPECT_TRUE(operations::AbrirManual("1", ports));
    EXPECT_EQ(v5::test::awaitFile(args), "--page-label=1|/opt/vendalta5/Vendalta5_Manual.pdf|");
    EXPECT_TRUE(ports.calls().empty());
    platform::resetProgramFolder();
}

TEST(AbrirManual, WithoutAReaderTellsTheOperator) {
    v5::test::TempDir bin;
    v5::test::ScopedEnv path("PATH", bin.path().string());
    RecordingPorts ports;

    EXPECT_FALSE(operations::AbrirManual("1", ports));
    EXPECT_EQ(ports.texts(), std::vector<std::string>{
                                 "dialogs.showMessage(AVISO - No es posible visualizar el fichero de Ayuda ...)"});
}

}  // namespace
}  // namespace v5::ports
