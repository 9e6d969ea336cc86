// The request service against real exchange databases and a scratch ERP: what is answered,
// what stays pending, in which order, and that one bad agent never stops the others.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "ClientErp.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "ScratchErp.h"
#include "TabletSim.h"
#include "TestEnv.h"
#include "db/Firebird.h"
#include "loaders/ErpChanges.h"
#include "operations/LoadOperation.h"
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
    static void erpExec(const std::string& sql) {
        auto tx = erp_->conn().begin();
        tx->execute(sql);
        tx->commit();
    }
    static std::vector<long long> pending(test::ExchangeDb& db) {
        std::vector<long long> ids;
        for (const auto& r : db.rows("SELECT IDPETICIONES FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY 1"))
            ids.push_back(r[0].asInt());
        return ids;
    }
    // Through an attachment of its own: the test's may have died with a shutdown.
    static std::vector<long long> pendingIn(const std::string& path) {
        auto conn = db::FirebirdConnection::attach(test::sysdba("localhost:" + path));
        auto tx = conn->begin(db::TxOptions::readCommittedWait());
        std::vector<long long> ids;
        for (const auto& r : tx->query("SELECT IDPETICIONES FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY 1"))
            ids.push_back(r[0].asInt());
        tx->commit();
        return ids;
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto& c : ports.callsOf("log")) out.push_back(c.arguments.at(0) + c.arguments.at(1));
        return out;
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
    // The single article went between the two master data answers: the last is request 7.
    EXPECT_EQ(status[0].lastAnswered.rfind("E MA ", 0), 0u) << status[0].lastAnswered;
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
    db.exec("UPDATE PETICIONES SET DIA_RUTA = 8 WHERE IDPETICIONES = 2");
    auto report = service.ComprobarPeticiones();
    EXPECT_EQ(report.agents.at(0).error, "");
    EXPECT_EQ(pending(db), std::vector<long long>{});
    EXPECT_EQ(db.scalar("SELECT NOMBRE FROM CLIENTES WHERE CODIGO = '103'").asText(), "Café Gamma");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ALBARANESVENTA WHERE CLIENTE_CODIGO = '103'").asInt(), 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 6);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CLIENTES").asInt(), 1);

    // A client the ERP no longer sends: removed from the tablet, which answers the request.
    request(db, 3, "E", "CL", 0, "103");
    erpExec("UPDATE CLIENTES SET BLOQUEADO_SN = 1 WHERE CODIGO = '103'");
    service.ComprobarPeticiones();
    erpExec("UPDATE CLIENTES SET BLOQUEADO_SN = 0 WHERE CODIGO = '103'");
    EXPECT_EQ(pending(db), std::vector<long long>{});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = '103'").asInt(), 0);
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

// An ERP shut down under the service (its attachment dies) is opened again once it is back:
// the requests meanwhile wait, their failure is logged once, not at every poll, and shows in
// the status.
TEST_F(RequestServiceTest, AnErpShutDownAndBackIsOpenedAgainAtTheNextPoll) {
    test::ScratchErp erp;  // the suite's ERP stays up
    {
        auto tx = erp.conn().begin();
        for (const auto& sql : test::clientErpRows()) tx->execute(sql);
        tx->commit();
    }
    server.datos.sesion.RutaBDServidor = erp.file().string();
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    request(db, 1, "E", "MA", 1);
    service.ComprobarPeticiones();
    ASSERT_EQ(pending(db), std::vector<long long>{});
    ASSERT_TRUE(server.datos.servidorConectado());

    request(db, 2, "E", "MA", 1);
    request(db, 3, "E", "CL", 0, "103");
    test::gfix("-shut full -force 0", erp.file());
    for (int poll = 0; poll < 3; ++poll) {
        auto report = service.ComprobarPeticiones();
        ASSERT_EQ(report.agents.at(0).requests.size(), 2u);
        for (const auto& r : report.agents[0].requests) EXPECT_NE(r.error, "") << r.id;
    }
    EXPECT_EQ(pending(db), (std::vector<long long>{2, 3}));
    const auto lines = logLines();
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 4u) << "once per request and change of error, not per poll";
    auto status = requests::StatusFile(dir / "Vendalta5_Estado.txt").read();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].lastError, "");

    test::gfix("-online normal", erp.file());
    auto report = service.ComprobarPeticiones();
    for (const auto& r : report.agents.at(0).requests) EXPECT_TRUE(r.answered) << r.id << " " << r.error;
    EXPECT_EQ(pending(db), std::vector<long long>{});
}

// An agent's database shut down and back between two polls: the attachment kept from the
// first is dead, and the next poll answers through a new one.
TEST_F(RequestServiceTest, AnExchangeDatabaseShutDownAndBackIsAnsweredAtTheNextPoll) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    request(db, 1, "E", "MA", 1);
    service.ComprobarPeticiones();
    request(db, 2, "E", "MA", 1);
    test::gfix("-shut full -force 0", db.path());
    test::gfix("-online normal", db.path());
    auto report = service.ComprobarPeticiones();
    EXPECT_EQ(report.agents.at(0).error, "");
    EXPECT_EQ(pendingIn(db.path()), std::vector<long long>{});
}

// The server keeps a removed file open, and polls through it would go on as if nothing
// happened: the poll says the file is gone, once, and the status shows it.
TEST_F(RequestServiceTest, ARemovedDatabaseFileIsReportedOnce) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    service.ComprobarPeticiones();
    request(db, 1, "E", "MA", 1);
    const std::string aside = db.path() + ".aparte";
    std::filesystem::rename(db.path(), aside);
    for (int poll = 0; poll < 2; ++poll) {
        auto report = service.ComprobarPeticiones();
        EXPECT_NE(report.agents.at(0).error.find("no existe"), std::string::npos) << report.agents[0].error;
    }
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_NE(logLines()[0].find(db.path()), std::string::npos) << logLines()[0];
    EXPECT_NE(requests::StatusFile(dir / "Vendalta5_Estado.txt").read().at(0).lastError.find("no existe"),
              std::string::npos);

    std::filesystem::rename(aside, db.path());
    EXPECT_EQ(service.ComprobarPeticiones().agents.at(0).error, "");
    EXPECT_EQ(pendingIn(db.path()), std::vector<long long>{});
}

// What a step would show in a box while the service polls (here a new client the ERP
// rejects) is logged instead, once while it repeats; by hand the box shows.
TEST_F(RequestServiceTest, ABoxDuringAPollBecomesOneLogLine) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    // No name: the ERP refuses the client, at every poll.
    const auto written = tabletsim::writeNewClient(db.conn(), {.code = "N1", .name = " ", .fields = {}});
    for (int poll = 0; poll < 3; ++poll) service.ComprobarPeticiones();
    EXPECT_EQ(pending(db), std::vector<long long>{written.requestId});
    EXPECT_EQ(ports.callsOf("dialogs").size(), 0u);
    int notices = 0;
    for (const auto& line : logLines())
        notices += line.find("Aviso: DatosVentas.tCliente.Post; = ") != std::string::npos;
    EXPECT_EQ(notices, 1);

    server.ports.dialogs.showMessage("a mano");
    EXPECT_EQ(ports.callsOf("dialogs").size(), 1u);
}

// Requests nobody can answer, or that would do harm as they stand, stay pending; each is
// logged once with its reason. Nothing belonging to no client is deleted.
TEST_F(RequestServiceTest, RequestsNobodyCanAnswerStayPendingWithTheirReasonLoggedOnce) {
    test::ExchangeDb db(db::Engine::Firebird);
    addAgent("1", db.path());
    db.exec(
        "INSERT INTO PROMOCIONES (IDPROMOCIONES, CODIGO, NOMBRE, CLIENTE_ID, CLIENTE_CODIGO) "
        "VALUES (900, 'G1', 'Genérica', NULL, '')");
    db.exec(
        "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE, DESDE, "
        "HASTA, CLIENTE_ID, CLIENTE_CODIGO) VALUES (900, 1, 'A1', 'Artículo', 0, 0, 0, '')");
    struct Case {
        int id;
        const char* tipo;
        const char* clase;
        int todos;
        const char* codigo;
        std::optional<int> dia;
        const char* reason;
    };
    const Case cases[] = {
        {1, "R", "MA", 1, "", 8, "tipo 'R' y la clase 'MA'"},
        {2, "E", "PE", 1, "", 8, "tipo 'E' y la clase 'PE'"},
        {3, nullptr, "MA", 1, "", 8, "tipo ''"},
        {4, "E", nullptr, 1, "", 8, "clase ''"},
        {5, "E", "CL", 1, "", std::nullopt, "sin DIA_RUTA"},
        {6, "E", "CL", 1, "", 31, "DIA_RUTA 31 fuera de 1 a 8"},
        {7, "E", "CL", 0, "  ", 3, "sin CODIGO de cliente"},
    };
    for (const auto& c : cases)
        db.exec(
            "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
            "ACTUALIZADO_SN, RECIBIDO_SN) VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
            {c.id, c.tipo ? Value(c.tipo) : Value(), c.clase ? Value(c.clase) : Value(), c.codigo, c.todos,
             c.dia ? Value(*c.dia) : Value()});
    for (int poll = 0; poll < 2; ++poll) service.ComprobarPeticiones();

    EXPECT_EQ(pending(db), (std::vector<long long>{1, 2, 3, 4, 5, 6, 7}));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PROMOCIONES WHERE IDPROMOCIONES = 900").asInt(), 1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS WHERE IDTARIFASARTICULOS = 900").asInt(), 1);
}

// Once the service has answered for the tablets, rows written later stay marked for them,
// by a load started by hand without marking too.
TEST_F(RequestServiceTest, AfterAnAnswerEveryLoadOfTheRunMarks) {
    test::ExchangeDb answered(db::Engine::Firebird), later(db::Engine::Firebird);
    addAgent("1", answered.path());
    addAgent("2", later.path());
    request(answered, 1, "E", "MA", 1);
    service.ComprobarPeticiones();
    ASSERT_EQ(pending(answered), std::vector<long long>{});

    auto r =
        operations::loadAgent(server, {.area = "masters", .engine = db::Engine::Firebird, .full = false, .mark = false},
                              server.agentes.agentes.rows().at(1));
    ASSERT_EQ(r.error, "");
    EXPECT_GT(later.scalar("SELECT COUNT(*) FROM EMPRESAS").asInt(), 0);
    EXPECT_EQ(later.scalar("SELECT COUNT(*) FROM EMPRESAS WHERE ACTUALIZARSN IS DISTINCT FROM 1").asInt(), 0);
}

}  // namespace

// Long work goes in steps, agents in parallel on workers: what a tablet sees of it.
class ServiceStepsTest : public RequestServiceTest {
protected:
    // An agent whose first two slots hold the ERP's route.
    void addRoutedAgent(const std::string& code, const std::string& path) {
        addAgent(code, path);
        auto& a = server.agentes.agentes.rows().back();
        a.rutas[0].IdRutaPreventa = 10;
        a.rutas[1].IdRutaPreventa = 10;
    }
    // Every row of every table of the database, as text, in key order; the clients' next
    // delivery date is taken from the clock at the load, so it is left out, and so are the
    // read watermarks (ERP transaction numbers and times of the run).
    static std::vector<std::string> contents(test::ExchangeDb& db) {
        std::vector<std::string> out;
        for (const auto& t :
             db.rows("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1")) {
            const std::string table = t[0].asText();
            if (table == loaders::WatermarkTable::name) continue;
            for (const auto& r : db.rows("SELECT * FROM " + table + " ORDER BY 1")) {
                std::string line = table;
                for (std::size_t i = 0; i < r.size(); ++i) {
                    const bool clock = table == "CLIENTES" && r.names && (*r.names)[i] == "FECHA_ENTREGA";
                    line += "|" + (clock ? std::string("-") : r[i].isNull() ? std::string("NULL") : r[i].asText());
                }
                out.push_back(line);
            }
        }
        return out;
    }
};

// A single article asked for while the reload runs is answered between two of its steps:
// the reload's own later progress already sees it answered.
TEST_F(ServiceStepsTest, AQuickRequestWrittenDuringAReloadIsAnsweredBeforeTheReloadEnds) {
    test::ExchangeDb first(db::Engine::Firebird), second(db::Engine::Firebird);
    addRoutedAgent("1", first.path());
    addRoutedAgent("2", second.path());
    bool written = false, seenAnswered = false;
    ports.setOnPump([&] {
        if (!written) {
            written = true;
            request(second, 50, "E", "AR", 0, "A100");
        } else if (!seenAnswered) {
            seenAnswered = second.scalar("SELECT ACTUALIZADO_SN FROM PETICIONES WHERE IDPETICIONES = 50").asInt() == 1;
        }
    });
    auto report = service.ActualizarTabletas();
    ports.setOnPump(nullptr);
    ASSERT_TRUE(written);
    EXPECT_TRUE(seenAnswered);
    EXPECT_EQ(pending(second), std::vector<long long>{});
    for (const auto& a : report.agents) EXPECT_EQ(a.errors, std::vector<std::string>{}) << a.code;
    EXPECT_EQ(second.scalar("SELECT COUNT(*) FROM CLIENTES").asInt(), 3);
}

// The same reload on one worker and on two leaves the same rows in every agent's database,
// and each agent is reloaded once.
TEST_F(ServiceStepsTest, OneAndTwoWorkersLeaveTheSameDatabases) {
    std::vector<std::unique_ptr<test::ExchangeDb>> dbs;
    auto run = [&](int workers) {
        server.agentes.agentes.rows().clear();
        for (int i = 0; i < 3; ++i) {
            dbs.push_back(std::make_unique<test::ExchangeDb>(db::Engine::Firebird));
            addRoutedAgent(std::to_string(i + 1), dbs.back()->path());
        }
        service.setWorkers(workers);
        auto report = service.ActualizarTabletas();
        EXPECT_EQ(report.agents.size(), 3u);
        for (const auto& a : report.agents) EXPECT_EQ(a.errors, std::vector<std::string>{}) << a.code;
    };
    run(1);
    run(2);
    for (int i = 0; i < 3; ++i) {
        auto one = contents(*dbs[static_cast<std::size_t>(i)]);
        EXPECT_GT(one.size(), 10u);
        EXPECT_EQ(one, contents(*dbs[static_cast<std::size_t>(i + 3)])) << "agent " << i + 1;
    }
}

// A worker's session never takes an agent another one holds: the agent is left for later,
// untouched, and said to be busy.
TEST_F(ServiceStepsTest, AWorkerNeverTakesAnAgentAnotherHolds) {
    test::ExchangeDb db(db::Engine::Firebird);
    addRoutedAgent("1", db.path());
    auto held = server.locks.tryHold("1");
    ASSERT_TRUE(held);
    test::RecordingPorts otherPorts;
    operations::Server other{otherPorts.ports(), server.settings};
    other.datos.sesion = server.datos.sesion;
    other.conexion = server.conexion;
    other.ctx.conexion = server.conexion;
    other.agentes = server.agentes;
    requests::RequestService otherService{other, dir / "otro.txt"};
    for (int workers : {1, 2}) {
        otherService.setWorkers(workers);
        auto report = otherService.ActualizarTabletas();
        ASSERT_EQ(report.agents.size(), 1u);
        ASSERT_EQ(report.agents[0].errors.size(), 1u);
        EXPECT_EQ(report.agents[0].errors[0].rfind("ocupado por ", 0), 0u) << report.agents[0].errors[0];
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ARTICULOS").asInt(), 0);
    }
}

// A stop asked for during a parallel reload ends each worker's step and begins no other:
// every area is either loaded whole or not at all.
TEST_F(ServiceStepsTest, AStopEndsTheStepsUnderWayAndBeginsNoOther) {
    std::vector<std::unique_ptr<test::ExchangeDb>> dbs;
    for (int i = 0; i < 4; ++i) {
        dbs.push_back(std::make_unique<test::ExchangeDb>(db::Engine::Firebird));
        addRoutedAgent(std::to_string(i + 1), dbs.back()->path());
    }
    std::atomic<bool> stop = false;
    // The first progress of the main worker asks for the stop.
    ports.setOnPump([&] { stop = true; });
    service.stopRequested = [&] { return stop.load(); };
    service.setWorkers(2);
    auto report = service.ActualizarTabletas();
    ports.setOnPump(nullptr);
    for (const auto& a : report.agents) EXPECT_EQ(a.errors, std::vector<std::string>{}) << a.code;
    // The first agent's masters were under way: its later steps were not begun.
    EXPECT_EQ(dbs[0]->scalar("SELECT COUNT(*) FROM ARTICULOS").asInt(), 0);
    for (auto& db : dbs) {
        const auto articles = db->scalar("SELECT COUNT(*) FROM ARTICULOS").asInt();
        const auto clients = db->scalar("SELECT COUNT(*) FROM CLIENTES").asInt();
        EXPECT_TRUE(articles == 0 || articles == 2) << articles;
        EXPECT_TRUE(clients == 0 || clients == 3) << clients;
    }
}
