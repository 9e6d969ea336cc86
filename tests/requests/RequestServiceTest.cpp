// The request service against real exchange databases and a scratch ERP: what is answered,
// what stays pending, in which order, and that one bad agent never stops the others.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <memory>

#include "ClientErp.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "ScratchErp.h"
#include "TestEnv.h"
#include "db/Firebird.h"
#include "requests/RequestService.h"
#include "requests/Scheduler.h"

using namespace v5;
using db::Value;

namespace {

class RequestServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        erp_ = new test::ScratchErp();
        auto tx = erp_->conn().begin();
        for (const auto& sql : test::clientErpRows()) tx->execute(sql);
        tx->commit();
    }
    static void TearDownTestSuite() {
        delete erp_;
        erp_ = nullptr;
    }

    void SetUp() override {
        auto& s = server.datos.sesion;
        s.UsuarioSesion = "SYSDBA";
        s.ClaveSesion = test::sysdbaPassword();
        s.PasswordSYSDBA = test::sysdbaPassword();
        s.UltimoServidor = "localhost";
        s.RutaBDServidor = erp_->file().string();
        s.IdEmpresaSesion = 1;
        s.IdGrupoEmpresasSesion = 1;
        server.conexion.UltimaEmpresa = 1;
        server.ctx.conexion = server.conexion;
    }
    void addAgent(const std::string& code, const std::string& path) {
        session::Agente a;
        a.Codigo = code;
        a.Nombre = "Agente " + code;
        a.RutaBD = path;
        server.agentes.agentes.rows().push_back(a);
    }
    static void request(test::ExchangeDb& db, int id, const std::string& tipo, const std::string& clase, int todos,
                        const std::string& codigo = "") {
        db.exec(
            "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
            "ACTUALIZADO_SN, RECIBIDO_SN) VALUES (?, ?, ?, ?, ?, 0, 0)",
            {id, tipo, clase, codigo, todos});
    }
    static std::vector<long long> pending(test::ExchangeDb& db) {
        std::vector<long long> ids;
        for (const auto& r : db.rows("SELECT IDPETICIONES FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY 1"))
            ids.push_back(r[0].asInt());
        return ids;
    }
    std::vector<std::string> listening() {
        std::vector<std::string> out;
        for (const auto& c : ports.callsOf("listening")) out.push_back(c.arguments.at(0));
        return out;
    }

    static test::ScratchErp* erp_;
    test::TempDir dir;
    test::RecordingPorts ports;
    operations::Server server{ports.ports(),
                              session::Settings(dir / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
    requests::RequestService service{server, dir / "Vendalta5_Estado.txt"};
};

test::ScratchErp* RequestServiceTest::erp_ = nullptr;

TEST_F(RequestServiceTest, AnswersWhatItKnowsInTheDatabasesOrderAndLeavesTheRestPending) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    request(db, 7, "E", "MA", 1);
    request(db, 3, "E", "MA", 0);
    request(db, 99, "E", "MA", 1);  // the insert trigger numbers an id of 0: made 0 after
    db.exec("UPDATE PETICIONES SET IDPETICIONES = 0 WHERE IDPETICIONES = 99");  // never answered
    request(db, 5, "E", "PE", 1);                                               // no such request: stays pending
    request(db, 9, "E", "AR", 0, "ART-9");  // an article the ERP does not send: removed, answered

    auto report = service.ComprobarPeticiones();
    ASSERT_TRUE(report.ran);
    ASSERT_EQ(report.agents.size(), 1u);
    EXPECT_EQ(report.agents[0].error, "");
    std::vector<long long> answered;
    for (const auto& r : report.agents[0].requests)
        if (r.answered) answered.push_back(r.id);
    EXPECT_EQ(answered, (std::vector<long long>{3, 7, 9}));
    EXPECT_EQ(pending(db), (std::vector<long long>{0, 5}));
    EXPECT_EQ(db.scalar("SELECT RECIBIDO_SN FROM PETICIONES WHERE IDPETICIONES = 3").asInt(), 0);
    EXPECT_EQ(listening(), (std::vector<std::string>{"0", "1"}));

    auto status = requests::StatusFile(dir / "Vendalta5_Estado.txt").read();
    ASSERT_EQ(status.size(), 1u);
    using Pending = std::map<std::string, int>;
    EXPECT_EQ(status[0].pendingRequests, (Pending{{"E PE", 1}}));
    EXPECT_EQ(status[0].lastAnswered.rfind("E AR ART-9 ", 0), 0u) << status[0].lastAnswered;
    EXPECT_EQ(status[0].lastError, "");
}

TEST_F(RequestServiceTest, AnUnopenableAgentIsLoggedOnceAndTheOthersAreAnswered) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("0", (dir / "no-existe" / "BDVendalta_PC.FDB").string());
    addAgent("1", db.path());
    request(db, 1, "E", "MA", 1);
    service.ComprobarPeticiones();
    request(db, 2, "E", "MA", 1);
    auto report = service.ComprobarPeticiones();

    EXPECT_NE(report.agents[0].error, "");
    EXPECT_EQ(pending(db), std::vector<long long>{});
    EXPECT_EQ(ports.callsOf("log").size(), 1u) << "the same failure is logged once";
    EXPECT_EQ(listening(), (std::vector<std::string>{"0", "1", "0", "1"}));
    auto status = requests::StatusFile(dir / "Vendalta5_Estado.txt").read();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_NE(status[0].lastError, "");
    EXPECT_NE(status[0].lastPoll, "");
}

// A request for one client refreshes it with as many delivery notes as its DIA_RUTA says; a
// request for every client of an agent without routes has nothing to load and is answered.
TEST_F(RequestServiceTest, ClientRequestsOfOneClientAndOfAll) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    request(db, 1, "E", "CL", 0, "103");
    db.exec("UPDATE PETICIONES SET DIA_RUTA = 3 WHERE IDPETICIONES = 1");
    request(db, 2, "E", "CL", 1);
    auto report = service.ComprobarPeticiones();
    EXPECT_EQ(report.agents.at(0).error, "");
    EXPECT_EQ(pending(db), std::vector<long long>{});
    EXPECT_EQ(db.scalar("SELECT NOMBRE FROM CLIENTES WHERE CODIGO = '103'").asText(), "Café Gamma");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ALBARANESVENTA WHERE CLIENTE_CODIGO = '103'").asInt(), 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 6);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CLIENTES").asInt(), 1);

    // A client the ERP does not send: deleted, and the request waits.
    request(db, 3, "E", "CL", 0, "NOEXISTE");
    service.ComprobarPeticiones();
    EXPECT_EQ(pending(db), std::vector<long long>{3});
}

#ifdef LIMBO_MAKER
// A two-phase commit cut short between the ERP and an agent leaves a transaction in limbo
// that blocks the agent's requests: the service ends it after the failed poll, without a
// restart, and answers.
TEST_F(RequestServiceTest, ATransactionLeftInLimboMidRunIsEndedAndTheAgentAnswered) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    service.ComprobarPeticiones();  // the first poll, which ends what a stop before it left
    request(db, 1, "E", "MA", 1);
    const std::string exchange = "localhost:" + db.path(), erp = erp_->dsn();
    const char* argv[] = {LIMBO_MAKER,      "across",
                          exchange.c_str(), "UPDATE PETICIONES SET RECIBIDO_SN = 1 WHERE IDPETICIONES = 1",
                          erp.c_str(),      "UPDATE EMPRESAS SET NOMBRE = NOMBRE WHERE 1 = 0",
                          nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LIMBO_MAKER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The first poll meets the limbo; the next one ends it and answers.
    std::vector<std::string> errors;
    for (int poll = 0; poll < 3; ++poll) {
        auto report = service.ComprobarPeticiones();
        errors.push_back(report.agents.at(0).error);
        if (!report.agents[0].requests.empty() && report.agents[0].requests[0].answered) break;
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("limbo"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(pending(db), std::vector<long long>{});
    auto fb = db::FirebirdConnection::attach(test::sysdba(exchange));
    EXPECT_EQ(fb->limboTransactions().size(), 0u);
}
#endif

// A failed answer saves nothing and the request waits for a later poll.
TEST_F(RequestServiceTest, AFailedAnswerLeavesTheRequestPendingForTheNextPoll) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    request(db, 1, "E", "MA", 1);
    server.datos.sesion.RutaBDServidor = (dir / "no-erp.fdb").string();
    auto report = service.ComprobarPeticiones();
    ASSERT_EQ(report.agents[0].requests.size(), 1u);
    EXPECT_FALSE(report.agents[0].requests[0].answered);
    EXPECT_NE(report.agents[0].requests[0].error, "");
    EXPECT_EQ(pending(db), std::vector<long long>{1});
    EXPECT_EQ(ports.callsOf("log").at(0).arguments.at(0), "Actualizando MAESTROS: ");

    server.datos.sesion.RutaBDServidor = erp_->file().string();
    service.ComprobarPeticiones();
    EXPECT_EQ(pending(db), std::vector<long long>{});
}

// A reload due with no agents runs, and the alarm moves on by the interval.
TEST_F(RequestServiceTest, TheSchedulerRunsTheReloadAtTheAlarmThenPolls) {
    server.agentes.general.ActualizarCada_Horas = 3;
    server.agentes.general.ActualizarCada_Segundos = 7;
    requests::Scheduler scheduler(service);
    const std::time_t now = std::time(nullptr);
    scheduler.arm(now);
    EXPECT_EQ(scheduler.pollSeconds(), 7);
    EXPECT_EQ(scheduler.nextDue(), now);
    EXPECT_EQ(scheduler.tick(now), requests::Scheduler::Ran::Poll);
    EXPECT_EQ(scheduler.tick(now + 1), requests::Scheduler::Ran::Nothing);
    const int hour = scheduler.alarm().hour;
    EXPECT_EQ(scheduler.tick(scheduler.nextReload()), requests::Scheduler::Ran::Reload);
    EXPECT_EQ(scheduler.alarm().hour, (hour + 3) % 24);
    EXPECT_TRUE(scheduler.lastReload().ran);
}

}  // namespace
