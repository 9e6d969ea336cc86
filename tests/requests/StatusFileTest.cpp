// The status file the service rewrites after each poll: read back as written, never written
// through a link, and whole whatever the number of writers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "TestEnv.h"
#include "TestFiles.h"
#include "platform/Paths.h"
#include "requests/AgentStatus.h"

using namespace v5;
namespace fs = std::filesystem;

namespace {

std::vector<requests::AgentStatus> figures(const std::string& code) {
    return {{.code = code,
             .name = "Ana",
             .database = "/datos/" + code + "/BDVendalta_PC.FDB",
             .lastPoll = "15/12/2026 10:00:05",
             .pendingRequests = {{"E AR", 2}, {"R PE", 1}},
             .pendingOrders = 3,
             .pendingClients = 1,
             .lastAnswered = "E AR 12 15/12/2026 10:00:05",
             .lastError = "",
             .busy = "el proceso 12 (vendalta5-cli load clients) en pc1, desde 15/12/2026 09:59:00"}};
}

TEST(StatusFile, ReadsBackWhatWasWrittenAndIsNotReadableByOthers) {
    test::TempDir temp;
    requests::StatusFile file(temp / platform::kStatusFileName);
    const mode_t old = ::umask(0);
    file.write(figures("001"));
    ::umask(old);
    EXPECT_EQ(file.read(), figures("001"));
    EXPECT_EQ(test::modeOf(temp / platform::kStatusFileName), 0660u);
}

// The iGes cycle's figures beside them: nothing before its first cycle, then as written
// (an error's line breaks as blanks).
TEST(StatusFile, TheIgesFiguresAreReadBackAsWritten) {
    test::TempDir temp;
    requests::IgesStatusFile file(temp / platform::kIgesStatusFileName);
    EXPECT_FALSE(file.read());
    requests::IgesStatus st{.lastCycle = "15/12/2026 10:00:07",
                            .kinds = {{.name = "CLIENTES", .waiting = 2, .inError = 1},
                                      {.name = "NOTAS AGENDA", .waiting = 0, .inError = 0},
                                      {.name = "VENTAS", .waiting = 12345678901, .inError = 3},
                                      {.name = "COBROS", .waiting = 0, .inError = 0}},
                            .lastError = "15/12/2026 09:58:00 Column unknown\nID",
                            .syncing = "tableta iGes nº 2"};
    file.write(st);
    st.lastError = "15/12/2026 09:58:00 Column unknown ID";
    EXPECT_EQ(file.read(), st);
}

// A link where a temporary or the file itself would go is replaced, never followed.
TEST(StatusFile, LinksAtItsNamesAreNotFollowed) {
    test::TempDir temp;
    test::writeFile(temp / "victim", "untouched");
    const fs::path status = temp / platform::kStatusFileName;
    fs::create_symlink(temp / "victim", status.string() + ".tmp");
    fs::create_symlink(temp / "victim", status);
    requests::StatusFile(status).write(figures("001"));
    EXPECT_EQ(test::readFile(temp / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(status));
    EXPECT_EQ(requests::StatusFile(status).read(), figures("001"));
}

// Services of several processes writing at once each write a whole file of their own.
TEST(StatusFile, WritersAtOnceLeaveAValidFile) {
    test::TempDir temp;
    const fs::path status = temp / platform::kStatusFileName;
    std::vector<std::thread> writers;
    for (const char* code : {"001", "002", "003"})
        writers.emplace_back([&, code] {
            for (int i = 0; i < 100; ++i) requests::StatusFile(status).write(figures(code));
        });
    for (auto& t : writers) t.join();
    const auto read = requests::StatusFile(status).read();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read, figures(read[0].code));
    for (const auto& e : fs::directory_iterator(temp.path()))
        EXPECT_EQ(e.path(), status) << "a temporary was left behind";
}

}  // namespace
