// The manual update run and the record previews against a scratch ERP and real exchange
// databases: the run's rules per panel, the backup copy and the notice row of a full update,
// the route slots, and the counts the screen shows before a run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "ClientErp.h"
#include "ExchangeDb.h"
#include "LoaderSuite.h"
#include "RecordingPorts.h"
#include "ScratchErp.h"
#include "TestEnv.h"
#include "operations/Previews.h"
#include "operations/UpdateRun.h"

using namespace v5;
using operations::UpdatePanel;
using operations::UpdateRunRequest;
using operations::UpdateRunResult;
using Outcome = UpdateRunResult::Outcome;

namespace {

namespace fs = std::filesystem;

// Besides the three clients of route 10 on Mondays: route 11 with client 104, visited on
// Tuesdays only, who has a promotion of his own.
const std::vector<std::string> kMoreRows = {
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (4, '104', 'Bodega Delta', 1, 1, 1, 1, 1, 2, 0)",
    "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (11, 'P2', 'Preventa Ávila', 'P')",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, MARTES) VALUES (4, 4, 11, 1, 1)",
    "INSERT INTO PROMOCIONES (IDPROMOCIONES, CODIGO, NOMBRE, CLIENTE, PROMOCION_ACTIVA_SN) "
    "VALUES (40, 'P4', 'Vino 6+1', 4, 1)",
};

class UpdateRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        erp_ = new test::ScratchErp();
        auto tx = erp_->conn().begin();
        for (const auto& sql : test::clientErpRows()) tx->execute(sql);
        for (const auto& sql : kMoreRows) tx->execute(sql);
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
        server.agentes.general.HistoricoAlbaranes = 3;
        server.periodo = {db::Timestamp{2024, 1, 1, 0, 0, 0}, db::Timestamp{2024, 12, 31, 0, 0, 0}};
    }
    // An agent with its databases (either may be missing) and pre-sale routes in slots 1, 2...
    session::Agente& addAgent(const std::string& code, const std::string& fdb, const std::string& sqlite,
                              std::vector<long long> routes = {10}) {
        session::Agente a;
        a.Codigo = code;
        a.Nombre = "Agente " + code;
        a.RutaBD = fdb;
        a.RutaBD_SQLite = sqlite;
        for (std::size_t k = 0; k < routes.size(); ++k) a.rutas[k].IdRutaPreventa = routes[k];
        server.agentes.agentes.rows().push_back(a);
        return server.agentes.agentes.rows().back();
    }
    std::string missing(const std::string& name) const { return (dir / name).string(); }
    UpdateRunResult run(UpdatePanel panel, std::vector<std::string> agents, db::Engine engine, bool full = false,
                        int day = 1) {
        return operations::runUpdate(server, UpdateRunRequest{.panel = panel,
                                                              .agents = std::move(agents),
                                                              .firebird = engine == db::Engine::Firebird,
                                                              .sqlite = engine == db::Engine::Sqlite,
                                                              .skip = {},
                                                              .day = day,
                                                              .full = full,
                                                              .ask = true,
                                                              .mark = false});
    }
    std::vector<std::string> backups(const std::string& path) const {
        std::vector<std::string> out;
        const fs::path p(path);
        for (const auto& e : fs::directory_iterator(p.parent_path()))
            if (e.path().filename().string().rfind(p.filename().string() + ".", 0) == 0 && e.is_regular_file())
                out.push_back(e.path().string());
        return out;
    }

    static test::ScratchErp* erp_;
    test::TempDir dir;
    test::RecordingPorts ports;
    operations::Server server{ports.ports(),
                              session::Settings(dir / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
};

test::ScratchErp* UpdateRunTest::erp_ = nullptr;

TEST(UpdateRunTexts, ElapsedTimeAndBackupName) {
    EXPECT_EQ(operations::elapsedText(std::chrono::seconds(0)), "Terminado en: 00horas 00min. 00seg.");
    EXPECT_EQ(operations::elapsedText(std::chrono::seconds(3 * 3600 + 4 * 60 + 5)),
              "Terminado en: 03horas 04min. 05seg.");
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 10;
    t.tm_min = 16;
    t.tm_sec = 57;
    t.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
    EXPECT_EQ(operations::backupName("/d/1/BDVendalta_PC.FDB", when), "/d/1/BDVendalta_PC.FDB.14.12.2026_10.16.57");
}

// Per panel: an agent that fails (its database is missing) and the answer "&Cancelar".
// Masters go on after an error and stop on a cancel; articles and clients stop on both.
TEST_F(UpdateRunTest, CancelAndErrorRulesPerPanel) {
    test::ExchangeDb fb(db::Engine::Firebird);
    addAgent("0", missing("0.fdb"), "");
    addAgent("1", fb.path(), "");
    struct Case {
        UpdatePanel panel;
        bool cancel;                     // "&Cancelar" to the first question; else agent 0 fails first
        std::vector<std::string> order;  // the agents marked
        std::size_t steps;
        Outcome outcome;
    };
    const Case cases[] = {
        {UpdatePanel::Masters, false, {"0", "1"}, 2, Outcome::Failed},
        {UpdatePanel::Articles, false, {"0", "1"}, 1, Outcome::Failed},
        {UpdatePanel::Clients, false, {"0", "1"}, 1, Outcome::Failed},
        {UpdatePanel::Masters, true, {"1", "0"}, 1, Outcome::Cancelled},
        {UpdatePanel::Articles, true, {"1", "0"}, 1, Outcome::Cancelled},
        {UpdatePanel::Clients, true, {"1", "0"}, 1, Outcome::Cancelled},
        {UpdatePanel::Masters, false, {"1"}, 1, Outcome::Completed},
        {UpdatePanel::Articles, false, {"1"}, 1, Outcome::Completed},
        {UpdatePanel::Clients, false, {"1"}, 1, Outcome::Completed},
    };
    std::vector<test::RecordedCall> counters;
    for (const auto& c : cases) {
        const auto& texts = operations::updatePanel(c.panel);
        SCOPED_TRACE(std::string(texts.area) + (c.cancel ? " cancel" : "") + " " + c.order.front());
        ports.clearCalls();
        ports.setAvisoErrorAnswer(!c.cancel);
        const UpdateRunResult r = run(c.panel, c.order, db::Engine::Firebird);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.steps.size(), c.steps);
        EXPECT_EQ(ports.label(), r.infoText);
        EXPECT_FALSE(ports.barVisible());
        switch (c.outcome) {
            case Outcome::Failed:
                EXPECT_EQ(r.infoText, std::string(texts.cancelText) + "\r\n" + r.steps.front().load.error);
                EXPECT_NE(r.steps.front().load.error, "");
                break;
            case Outcome::Cancelled:
                EXPECT_EQ(r.infoText, texts.cancelText);
                ASSERT_EQ(ports.callsOf("dialogs").size(), 1u);
                EXPECT_EQ(ports.callsOf("dialogs")[0].arguments,
                          (std::vector<std::string>{"Aviso",
                                                    "Terminada la Actualización en la B.D. FIREBIRD.\r\n\r\nTableta: "
                                                    "1\r\n\r\n¿ Continuar con la Actualización ?"}));
                break;
            case Outcome::Completed:
                EXPECT_TRUE(
                    std::regex_match(r.infoText, std::regex(std::string(texts.completionText) +
                                                            "Terminado en: \\d\\dhoras \\d\\dmin\\. \\d\\dseg\\.")))
                    << r.infoText;
                EXPECT_EQ(r.steps.at(0).load.error, "");
                break;
        }
        for (const auto& call : ports.callsOf("counters")) counters.push_back(call);
    }
    // The clients' counters went to the screen: set to 0 before the step, the loader's after.
    EXPECT_NE(
        std::find(counters.begin(), counters.end(), test::RecordedCall{"counters", "setRegAct", {"Clientes", "3"}}),
        counters.end());
}

TEST_F(UpdateRunTest, NothingToLoadCompletesAtOnce) {
    addAgent("1", missing("1.fdb"), missing("1.sqlite"));
    const std::string done = operations::updatePanel(UpdatePanel::Masters).completionText;
    UpdateRunResult r = run(UpdatePanel::Masters, {}, db::Engine::Firebird);
    EXPECT_EQ(r.outcome, Outcome::Completed);
    EXPECT_EQ(r.infoText, done + "Terminado en: 00horas 00min. 00seg.");
    // Both database boxes unticked: nothing runs, not even for a marked agent.
    r = operations::runUpdate(server, {.panel = UpdatePanel::Masters, .agents = {"1"}, .firebird = false});
    EXPECT_EQ(r.outcome, Outcome::Completed);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_TRUE(ports.callsOf("dialogs").empty());
}

// A window message that starts a second run while one runs is refused.
TEST_F(UpdateRunTest, ASecondRunWhileOneRunsIsRefused) {
    test::ExchangeDb fb(db::Engine::Firebird);
    addAgent("1", fb.path(), "");
    std::optional<UpdateRunResult> inner;
    ports.setOnPump([&] {
        if (!inner) inner = run(UpdatePanel::Masters, {"1"}, db::Engine::Firebird);
    });
    const UpdateRunResult outer = run(UpdatePanel::Masters, {"1"}, db::Engine::Firebird);
    ports.setOnPump(nullptr);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->outcome, Outcome::Failed);
    EXPECT_EQ(inner->infoText, "Ya hay una actualización en marcha: espere a que termine.");
    EXPECT_EQ(outer.outcome, Outcome::Completed);
}

// Previews: an agent without route slots counts no clients; the history is the setting times
// the clients; "Reg. Ptes." is the table's own count; the consumptions, promotions and prices
// follow the chosen day's column; a missing SQLite copy is reported, not created.
TEST_F(UpdateRunTest, PreviewsCountWhatALoadWouldRead) {
    test::ExchangeDb fb(db::Engine::Firebird);
    addAgent("0", fb.path(), "", {});
    addAgent("1", fb.path(), missing("1.sqlite"), {10, 11});
    auto figures = [&](const std::string& agent, UpdatePanel panel, int day, bool sqliteOnly = false) {
        const auto r = operations::preview(
            server, {.panel = panel, .agent = agent, .firebird = !sqliteOnly, .sqlite = sqliteOnly, .day = day});
        std::map<std::string, std::pair<long long, long long>> out;
        for (const auto& row : r.rows) out[row.name] = {row.total, row.pending};
        out["error"] = {r.error.empty() ? 0 : 1, 0};
        return out;
    };
    using Figures = std::map<std::string, std::pair<long long, long long>>;
    EXPECT_EQ(figures("0", UpdatePanel::Clients, 1), (Figures{{"Clientes", {0, 0}},
                                                              {"Consumos", {0, 0}},
                                                              {"HistoricoVentas", {0, 0}},
                                                              {"Promociones", {0, 0}},
                                                              {"PreciosEspArticulos", {0, 0}},
                                                              {"PreciosEspFamilias", {0, 0}},
                                                              {"error", {0, 0}}}));
    EXPECT_EQ(figures("0", UpdatePanel::Masters, 1).at("RutasAgentes").first, 0);
    EXPECT_EQ(figures("1", UpdatePanel::Masters, 1).at("RutasAgentes").first, 2);

    // Mondays: the three clients of route 10; Tuesdays: client 104 of route 11 and his promotion.
    auto monday = figures("1", UpdatePanel::Clients, 1);
    EXPECT_EQ(monday.at("Clientes").first, 3);
    EXPECT_EQ(monday.at("HistoricoVentas").first, 9);
    EXPECT_EQ(monday.at("Consumos").first, 1);  // client 103's delivery notes
    EXPECT_EQ(monday.at("Promociones").first, 3);
    EXPECT_EQ(monday.at("PreciosEspArticulos").first, 2);
    EXPECT_EQ(monday.at("PreciosEspFamilias").first, 2);
    auto tuesday = figures("1", UpdatePanel::Clients, 2);
    EXPECT_EQ(tuesday.at("Clientes").first, 1);
    EXPECT_EQ(tuesday.at("Promociones").first, 1);
    EXPECT_EQ(tuesday.at("Consumos").first, 0);
    EXPECT_EQ(tuesday.at("PreciosEspArticulos").first, 0);
    EXPECT_EQ(figures("1", UpdatePanel::Clients, 8).at("Clientes").first, 4);

    // "Reg. Ptes." after a load that marks, beside a count of its own.
    ASSERT_EQ(operations::runUpdate(
                  server, {.panel = UpdatePanel::Clients, .agents = {"1"}, .day = 8, .ask = false, .mark = true})
                  .outcome,
              Outcome::Completed);
    fb.exec("UPDATE CLIENTES SET ACTUALIZARSN = 0 WHERE CODIGO = '101'");
    auto after = figures("1", UpdatePanel::Clients, 8);
    EXPECT_EQ(after.at("Clientes").second, fb.scalar("SELECT COUNT(*) FROM CLIENTES WHERE ACTUALIZARSN = 1").asInt());
    EXPECT_EQ(after.at("Clientes").second, 3);
    EXPECT_EQ(after.at("PreciosEspArticulos").second,
              fb.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS WHERE ACTUALIZARSN = 1 AND CLIENTE_ID > 0").asInt());

    auto sqlite = figures("1", UpdatePanel::Articles, 1, true);
    EXPECT_EQ(sqlite.at("error").first, 1);
    EXPECT_EQ(sqlite.at("Articulos"), (std::pair<long long, long long>{0, 0}));
    EXPECT_FALSE(fs::exists(missing("1.sqlite")));
}

class UpdateRunEngineTest : public UpdateRunTest, public ::testing::WithParamInterface<db::Engine> {
protected:
    db::Engine engine() const { return GetParam(); }
    bool firebird() const { return engine() == db::Engine::Firebird; }
    session::Agente& addAgentOn(test::ExchangeDb& db, std::vector<long long> routes) {
        return firebird() ? addAgent("1", db.path(), "", std::move(routes))
                          : addAgent("1", missing("1.fdb"), db.path(), std::move(routes));
    }
    // What a backup copy holds, opened through the server (Firebird) or as a file.
    long long countIn(const std::string& file, const std::string& sql) {
        if (firebird()) {
            auto conn = db::FirebirdConnection::attach(test::sysdba("localhost:" + file));
            auto tx = conn->begin();
            const long long n = tx->scalar(sql).asInt();
            tx->commit();
            return n;
        }
        auto conn = db::SqliteConnection::open(file);
        auto tx = conn->begin();
        const long long n = tx->scalar(sql).asInt();
        tx->commit();
        return n;
    }
};

// A full clients update of two route slots: the backup holds the rows of before, keeps the
// file's mode and group, and opens; the first slot empties, the second adds; one notice row
// (Firebird) however often it runs.
TEST_P(UpdateRunEngineTest, FullUpdateBacksUpEmptiesOnceAndLeavesOneNotice) {
    test::ExchangeDb db(engine());
    addAgentOn(db, {10, 11});
    const mode_t mode = firebird() ? 0660 : 0640;
    ASSERT_EQ(::chmod(db.path().c_str(), mode), 0);
    db.exec("INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, CLIENTE_NUEVO_SN) VALUES (900, 'ANTES', 'De antes', 0)");

    for (int round = 0; round < 2; ++round) {
        const UpdateRunResult r = run(UpdatePanel::Clients, {"1"}, engine(), true, 8);
        ASSERT_EQ(r.outcome, Outcome::Completed) << r.infoText;
        ASSERT_EQ(r.steps.size(), 1u);
        const auto& step = r.steps[0];
        EXPECT_EQ(step.backupError, "");
        EXPECT_EQ(step.noticeError, "");
        EXPECT_EQ(step.noticeWritten, firebird());
        ASSERT_NE(step.backup, "");
        struct stat source {
        }, copy{};
        ASSERT_EQ(::stat(db.path().c_str(), &source), 0);
        ASSERT_EQ(::stat(step.backup.c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 07777, mode);
        EXPECT_EQ(copy.st_gid, source.st_gid);
        if (round == 0) {
            EXPECT_EQ(countIn(step.backup, "SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = 'ANTES'"), 1);
        }
        // Both slots' clients are there, nothing of before.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CLIENTES").asInt(), 4);
        EXPECT_EQ(server.estado.ActualizarTodoSN, false);
    }
    EXPECT_EQ(ports.callsOf("log").size(), 0u) << ports.texts().back();
    if (firebird()) {
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PETICIONES").asInt(), 1);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PETICIONES WHERE TIPO_PETICION = 'E' AND CLASE_PETICION = 'CL' "
                            "AND CODIGO = '' AND TODOS_SN = 1 AND DIA_RUTA = 8 AND ACTUALIZADO_SN = 1 "
                            "AND RECIBIDO_SN = 0 AND FECHA_PETICION IS NOT NULL")
                      .asInt(),
                  1);
    }
}

// A backup that cannot be made (its name is taken by a folder that cannot be removed) and a
// notice row that cannot be written (its id is taken) are logged and in the step; the full
// update goes on.
TEST_P(UpdateRunEngineTest, AFailedBackupOrNoticeIsLoggedAndTheRunGoesOn) {
    test::ExchangeDb db(engine());
    addAgentOn(db, {10});
    const auto now = std::chrono::system_clock::now();
    for (int s = 0; s < 30; ++s) {
        const fs::path taken = operations::backupName(db.path(), now + std::chrono::seconds(s));
        fs::create_directories(taken / "ocupado");
    }
    if (firebird())
        db.exec(
            "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
            "ACTUALIZADO_SN, RECIBIDO_SN) VALUES (1, 'E', 'AR', '', 0, 1, 1)");
    const UpdateRunResult r = run(UpdatePanel::Masters, {"1"}, engine(), true);
    EXPECT_EQ(r.outcome, Outcome::Completed) << r.infoText;
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_NE(r.steps[0].backupError, "");
    EXPECT_EQ(r.steps[0].backup, "");
    EXPECT_FALSE(r.steps[0].noticeWritten);
    EXPECT_EQ(r.steps[0].noticeError != "", firebird());
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM EMPRESAS").asInt(), 0);
    const auto log = ports.callsOf("log");
    ASSERT_EQ(log.size(), firebird() ? 2u : 1u);
    EXPECT_NE(log[0].arguments.at(0).find("Copia de Seguridad"), std::string::npos);
    if (firebird()) {
        EXPECT_EQ(log[1].arguments.at(1), r.steps[0].noticeError);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, UpdateRunEngineTest, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         test::engineParamName);

}  // namespace
