// The automatic cycle over a copy of the demo ERP and the stand-in PC program: the kinds in
// their fixed order, no import when nothing is staged, no cycle without the program, an
// import that raises ending the cycle with listening back on, a long PC program's run left
// going for the next poll, and the imported figures never below 0.

#include <gtest/gtest.h>

#include <signal.h>

#include <map>

#include "DemoErp.h"
#include "IgesFixture.h"
#include "RecordingPorts.h"
#include "StandinFolder.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "db/Firebird.h"
#include "operations/IgesCycle.h"
#include "requests/IgesService.h"
#include "requests/RequestService.h"
#include "requests/Scheduler.h"

namespace v5::test {
namespace {

using namespace std::chrono_literals;

class IgesCycleTest : public ::testing::Test {
protected:
    IgesCycleTest() {
        signInTo(server.datos, erp.dsn());
        server.conexion.UltimaEmpresa = 1;
        server.ctx.conexion = server.conexion;
    }
    ~IgesCycleTest() override { server.datos.cerrarTodo(); }

    // The settings name the PC program, as an installation's would.
    void useProgram(const std::filesystem::path& program) {
        writeFile(home / "conf_Tablet.ini", "[IGES]\nRUTAIGESPC=" + program.string() + "\n");
    }
    void run(const std::string& sql) {
        auto conn = db::FirebirdConnection::attach(sysdba(erp.dsn()));
        auto tx = conn->begin();
        tx->execute(sql);
        tx->commit();
    }
    long long scalar(const std::string& sql) {
        auto conn = db::FirebirdConnection::attach(sysdba(erp.dsn()));
        auto tx = conn->begin(db::TxOptions::readCommittedWait());
        auto v = tx->scalar(sql);
        tx->commit();
        return v.asInt();
    }
    std::vector<std::string> logged(const std::string& title) const {
        std::vector<std::string> out;
        for (const auto& c : ports.callsOf("log"))
            if (c.arguments.at(0) == title) out.push_back(c.arguments.at(1));
        return out;
    }
    std::vector<std::string> listening() const {
        std::vector<std::string> out;
        for (const auto& c : ports.callsOf("listening")) out.push_back(c.arguments.at(0));
        return out;
    }

    DemoErp erp;
    TempDir home;
    ScopedEnv password{"ISC_PASSWORD", sysdbaPassword()};
    RecordingPorts ports;
    operations::Server server{
        ports.ports(), session::Settings(home / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
    requests::IgesService iges{server, home / "Vendalta5_Estado_iGes.txt"};
};

TEST_F(IgesCycleTest, ClientsAgendaSalesNotesAndCollectionsAreImportedInThatOrder) {
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\n");
    useProgram(standin.program());
    // The staged and marked rows of each kind when each step's text is shown (clients: the
    // first blank label after the synchronisation): every kind before it has changed, none
    // after it has been touched.
    const char* tables[] = {"IG_CLIENTES", "IG_AGENDA_NOTAS", "IG_CABECERAS", "IG_DOCUMENTOSCOBRO"};
    using Snapshot = std::vector<std::pair<long long, long long>>;
    std::map<std::string, Snapshot> atStep;
    ports.setOnPump([&] {
        for (const auto& step : operations::igesImportSteps()) {
            if (ports.label() != step.stepText || atStep.count(step.stepText)) continue;
            for (const char* t : tables)
                atStep[step.stepText].emplace_back(
                    scalar(std::string("SELECT COUNT(*) FROM ") + t),
                    scalar(std::string("SELECT COUNT(*) FROM ") + t + " WHERE IG_ERROR_SN = 1"));
        }
    });
    const requests::IgesCycleReport r = iges.Procesar_iGes(10min);
    ports.setOnPump(nullptr);
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(r.imported) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.sync.synchronised, 2);

    const auto& steps = operations::igesImportSteps();
    ASSERT_EQ(atStep.size(), steps.size());
    const Snapshot& start = atStep.at("");
    for (std::size_t s = 1; s < steps.size(); ++s) {
        const Snapshot& now = atStep.at(steps[s].stepText);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (k < s)
                EXPECT_NE(now[k], start[k]) << steps[s].stepText << ": " << tables[k] << " not done before";
            else
                EXPECT_EQ(now[k], start[k]) << steps[s].stepText << ": " << tables[k] << " touched before its turn";
        }
    }
    for (const auto& k : r.import.kinds) EXPECT_TRUE(k.ran);
    // The figures kept for the dashboard and `status`: what stayed staged, in error.
    auto kept = requests::IgesStatusFile(home / "Vendalta5_Estado_iGes.txt").read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, iges.status());
    ASSERT_EQ(kept->kinds.size(), 4u);
    EXPECT_EQ(kept->kinds[0].name, "CLIENTES");
    EXPECT_EQ(kept->kinds[0].inError, scalar("SELECT COUNT(*) FROM IG_CLIENTES WHERE IG_ERROR_SN = 1"));
    EXPECT_NE(kept->lastCycle, "");
}

TEST_F(IgesCycleTest, WithNothingStagedNoImportRunsAndOnlyTheStepTextsPass) {
    StandinFolder standin("exit=1\n");  // no tablet: nothing staged
    useProgram(standin.program());
    const requests::IgesCycleReport r = iges.Procesar_iGes(10min);
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(r.imported);
    EXPECT_FALSE(r.import.ranAny());
    std::vector<std::string> labels;
    for (const auto& c : ports.callsOf("progress"))
        if (c.operation == "setLabel" && !c.arguments.at(0).empty()) labels.push_back(c.arguments.at(0));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Sincronizando la tableta iGes nº 1 ...", "Comprobando la AGENDA de Clientes ...",
                          "Comprobando NOTAS REALIZADAS a Clientes ...", "Comprobando COBROS de Clientes..."}));
    EXPECT_EQ(listening(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(IgesCycleTest, TheSchedulerRunsTheCycleAfterEachPollOnlyWhileTheProgramIsThere) {
    StandinFolder standin("exit=1\n");
    requests::RequestService service(server, home / "Vendalta5_Estado.txt");
    requests::Scheduler scheduler(service);
    scheduler.setAfterPoll([this](std::chrono::seconds interval) { iges.Procesar_iGes(interval); });
    struct Case {
        bool installed;
        int launches;  // of the PC program after one poll
    };
    for (const Case c : {Case{.installed = false, .launches = 0}, Case{.installed = true, .launches = 1}}) {
        useProgram(c.installed ? standin.program() : home / "sin-programa" / "iGesPC");
        scheduler.arm(std::time(nullptr));
        ASSERT_EQ(scheduler.tick(std::time(nullptr)), requests::Scheduler::Ran::Poll);
        EXPECT_EQ(standin.launches(), c.launches) << "installed " << c.installed;
        EXPECT_EQ(iges.programPresent(), c.installed);
    }
}

TEST_F(IgesCycleTest, AnImportThatRaisesEndsTheCycleWithListeningBackOnAndIsLoggedOnce) {
    StandinFolder standin("exit=1\n");
    useProgram(standin.program());
    // An agenda note whose staging table lost a column the import reads; a collection after it.
    run("INSERT INTO IG_AGENDA_NOTAS (ID, IDNOTA, NUMERO_TABLET) VALUES (1, 901, 1)");
    run("INSERT INTO IG_DOCUMENTOSCOBRO (IDDOCUMENTOSCOBRO, FACTURAVTO, NUMERO_TABLET) VALUES (902, 'X', 1)");
    run("ALTER TABLE IG_AGENDA_NOTAS DROP ID");

    for (int cycle = 0; cycle < 2; ++cycle) {
        const requests::IgesCycleReport r = iges.Procesar_iGes(10min);
        EXPECT_NE(r.error, "") << "cycle " << cycle;
        ASSERT_FALSE(listening().empty());
        EXPECT_EQ(listening().back(), "1") << "cycle " << cycle;
    }
    EXPECT_EQ(logged("Procesar_iGes: ").size(), 1u);
    // The cycle ended where it failed: the collection was never tried.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO WHERE IG_ERROR_SN IS NULL"), 1);
    EXPECT_NE(iges.status().lastError, "");
}

TEST_F(IgesCycleTest, APcProgramRunLongerThanTheIntervalIsLeftGoingAndWaitedForAtTheNextCycle) {
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\nexit.2=1\ndelay-ms=3000\n");
    useProgram(standin.program());
    const requests::IgesCycleReport first = iges.Procesar_iGes(100ms);
    ASSERT_TRUE(first.ran);
    EXPECT_FALSE(first.imported);
    ASSERT_GT(first.sync.leftRunning, 0);
    EXPECT_EQ(::kill(first.sync.leftRunning, 0), 0) << "the run was stopped";
    EXPECT_EQ(iges.status().syncing, "tableta iGes nº 1");
    EXPECT_EQ(listening().back(), "1");

    const requests::IgesCycleReport second = iges.Procesar_iGes(10min);
    EXPECT_TRUE(second.imported) << second.error;
    // Tablet 1 ran once, then tablet 2 ended the loop.
    EXPECT_EQ(standin.launches(), 2);
    EXPECT_EQ(second.sync.synchronised, 1);
    EXPECT_TRUE(second.import.ranAny());
    EXPECT_EQ(iges.status().syncing, "");
}

// Rows before minus rows after, never below 0: rows staged while the import runs are
// counted after it but were never counted before.
TEST_F(IgesCycleTest, TheImportedFigureIsRowsBeforeLessRowsAfterAndNeverBelowZero) {
    struct Case {
        int good, bad, stagedMeanwhile;
        long long imported;
    };
    int code = 0;
    auto stage = [&](bool bad) {
        run("INSERT INTO IG_CLIENTES (CODIGO, NOMBRE, DIAFIJOPAGO1, NUMERO_TABLET) VALUES ('Z" +
            std::to_string(++code) + "', 'Cliente de prueba', " + (bad ? "40" : "1") + ", 1)");
    };
    for (const Case c : {Case{.good = 2, .bad = 0, .stagedMeanwhile = 0, .imported = 2},
                         Case{.good = 2, .bad = 1, .stagedMeanwhile = 0, .imported = 2},
                         Case{.good = 1, .bad = 1, .stagedMeanwhile = 3, .imported = 0}}) {
        run("DELETE FROM IG_CLIENTES");
        for (int i = 0; i < c.good; ++i) stage(false);
        for (int i = 0; i < c.bad; ++i) stage(true);
        int meanwhile = c.stagedMeanwhile;
        ports.setOnPump([&] {
            if (meanwhile > 0 && ports.label().rfind("Actualizando CLIENTE", 0) == 0)
                for (; meanwhile > 0; --meanwhile) stage(false);
        });
        const operations::IgesImportReport r = operations::importIges(server);
        ports.setOnPump(nullptr);
        ASSERT_EQ(r.failure, "");
        const auto& clients = r.kinds.at(0);
        EXPECT_EQ(clients.before, c.good + c.bad);
        EXPECT_EQ(clients.errorsAfter, c.bad);
        EXPECT_EQ(clients.imported(), c.imported)
            << c.good << " good, " << c.bad << " bad, " << c.stagedMeanwhile << " staged meanwhile";
    }
}

}  // namespace
}  // namespace v5::test
