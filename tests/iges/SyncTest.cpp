// The launch loop over the stand-in PC program: how many tablets are run and what the
// loop answers, a missing or unstartable program said once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "RecordingPorts.h"
#include "StandinFolder.h"
#include "TestEnv.h"
#include "iges/Sync.h"

namespace v5::test {
namespace {

namespace fs = std::filesystem;

struct LoopCase {
    const char* conf;
    int synchronised;
    int launches;
};

// Each case sets the exit code of chosen tablet runs in the program's settings. The expected
// counts are {1 synchronised, 2 launches} for exit.1=0 and exit.2=1: run 1 answers 0 and is
// counted, and run 2 answers 1 and ends the loop. With every run answering 0, the case expects the
// loop to stop after 99 launches and report none synchronised.
TEST(IgesSync, TheLoopEndsAtTheFirstTabletThatSaysSo) {
    const std::vector<LoopCase> cases = {
        {"exit.1=1\n", 0, 1},                      // no tablet at all
        {"exit.1=0\nexit.2=1\n", 1, 2},            // one tablet
        {"exit.1=2\nexit.2=3\nexit.3=7\n", 2, 3},  // 2 and 3 go on too
        {"exit=0\n", 0, 99},                       // every number went on
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps the launches file counting only this case's runs.
        // "write=0" comes first so that the case's own lines can override it.
        StandinFolder folder(std::string("write=0\n") + c.conf);
        RecordingPorts ports;
        const iges::SyncReport r = iges::Sincronizar_Datos_iGes(
            {.program = folder.program(), .pollInterval = std::chrono::milliseconds(5)}, ports.ports());
        EXPECT_EQ(r.synchronised, c.synchronised) << c.conf;
        EXPECT_EQ(r.launches(), c.launches) << c.conf;
        // The launches file gets one line per actual run, so this checks the report against what
        // really ran.
        EXPECT_EQ(folder.launches(), c.launches) << c.conf;
        EXPECT_TRUE(r.failure.empty()) << c.conf;
        EXPECT_EQ(ports.label(), "");
    }
}

TEST(IgesSync, AMissingProgramIsSaidOnceAndNothingRuns) {
    TempDir dir;
    RecordingPorts ports;
    // The temporary folder is empty, so the program path names no file at all.
    const iges::SyncReport r = iges::Sincronizar_Datos_iGes({.program = dir / "iGesPC"}, ports.ports());
    EXPECT_EQ(r.synchronised, 0);
    EXPECT_EQ(r.launches(), 0);
    // The missing program must produce exactly one dialog whose title names it, plus one log
    // entry.
    auto boxes = ports.callsOf("dialogs");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].arguments.at(0), "No se encuentra iGesPC.exe");
    EXPECT_NE(boxes[0].arguments.at(1).find("Compruebe que tiene instalado iGesPC en la carpeta"), std::string::npos);
    EXPECT_EQ(ports.callsOf("log").size(), 1u);
}

TEST(IgesSync, AProgramThatCannotStartIsSaidOnceNotPerTablet) {
    TempDir dir;
    const fs::path program = dir / "iGesPC";
    // The file exists but has no execute bit, so the launch fails. The report must carry the
    // failure once, with no run counted and no dialog per tablet.
    std::ofstream(program) << "not a program\n";  // present, not executable
    ::chmod(program.c_str(), 0644);
    RecordingPorts ports;
    const iges::SyncReport r = iges::Sincronizar_Datos_iGes({.program = program}, ports.ports());
    EXPECT_EQ(r.launches(), 0);
    EXPECT_EQ(r.synchronised, 0);
    EXPECT_FALSE(r.failure.empty());
    EXPECT_EQ(ports.callsOf("dialogs").size(), 1u);
    EXPECT_EQ(ports.callsOf("log").size(), 1u);
}

TEST(IgesSync, TheArgumentsAreTheProgramsOwn) {
    // The tablet number goes into the second argument: tablet 12 gives "/INC=12".
    EXPECT_EQ(iges::syncArguments(12), (std::vector<std::string>{"/SYNCI", "/INC=12", "/NBI"}));
}

}  // namespace
}  // namespace v5::test
