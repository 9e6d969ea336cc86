// Commands run in-process against the installed stand-in ERP: what reaches the exchange
// database, the exit statuses, and what each kind of command does to the activity log.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CliRun.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "cli/Command.h"
#include "db/Firebird.h"
#include "platform/SecretProtection.h"
#include "session/Settings.h"

using namespace v5;
using v5::test::writeFile;

namespace {

// Runs the command-line program in-process against a fresh temporary home whose config folder is
// pointed to by XDG_CONFIG_HOME, and checks exit statuses, printed text, rows in the exchange
// database and the activity log file. SetUp signs in with --remember before every test, so each
// test starts signed in. Tests that need data call createExchange, which configures agent 1 and
// builds its exchange database. The returned Exchange attaches to that database and drops it when
// it goes away. Status 0 means success, 1 a failure while running, and 2 a usage error.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The password file holds the database administrator password plus a newline; later tests
        // reuse this same file for --password-file.
        writeFile(home / "pw", test::sysdbaPassword() + "\n");
        ASSERT_EQ(cli({"signin", "--server", "localHost (Mi PC)", "--drive", "C", "--password-file",
                       (home / "pw").string(), "--database", "Distribuciones Peñalara", "--remember"}),
                  0)
            << err.str();
    }

    // Every call writes into the same out and err streams, so a test can search out.str() for text
    // printed by any earlier command.
    int cli(std::vector<std::string> args) { return test::runCli(home.path(), std::move(args), out, err); }
    std::filesystem::path logFile() const { return home / "Vendalta5_Servidor_LOG.txt"; }

    // Agent 1 on pre-sale route 16 of the demo ERP, with its exchange database, dropped at the end.
    struct Exchange {
        // Owns the attachment to the exchange database; the destructor drops the database through
        // it.
        std::unique_ptr<db::FirebirdConnection> conn;
        ~Exchange() {
            // Any exception from dropDatabase is swallowed, because an exception escaping a
            // destructor during stack unwinding would terminate the test run.
            try {
                if (conn) conn->dropDatabase();
            } catch (...) {}
        }
        Exchange(std::unique_ptr<db::FirebirdConnection> c) : conn(std::move(c)) {}
        // A moved-from unique_ptr is null, so only the last owner drops the database; the if
        // (conn) check in the destructor depends on this.
        Exchange(Exchange&&) = default;
        db::Value scalar(const std::string& sql) {
            // Each query runs in its own transaction and commits at once, so no transaction stays
            // open across the next cli call.
            auto tx = conn->begin();
            auto v = tx->scalar(sql);
            tx->commit();
            return v;
        }
        void exec(const std::string& sql) {
            auto tx = conn->begin();
            tx->execute(sql);
            tx->commit();
        }
    };
    Exchange createExchange() {
        // EXPECT is used here rather than ASSERT because gtest's ASSERT macros return from the
        // function, and that only compiles in functions returning void.
        EXPECT_EQ(
            cli({"configure-agent", "--code", "1", "--data-folder", (home / "datos").string(), "--slot", "1:1:16"}), 0)
            << err.str();
        EXPECT_EQ(cli({"create-exchange"}), 0) << err.str();
        // The agent's database sits in <data folder>/<agent code>/, which here is datos/1.
        const std::string fdb = (home / "datos" / "1" / "BDVendalta_PC.FDB").string();
        return Exchange(db::FirebirdConnection::attach(test::sysdba("localhost:" + fdb)));
    }

    test::TempDir home;
    // Declared after home because members are initialized in declaration order, and this
    // initializer reads home.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
    std::ostringstream out, err;
};

TEST_F(CliTest, LoadsMarkForTheTabletUnlessToldAndNeverEmptyTheLog) {
    using test::readFile;
    // A read-only command does not touch the log.
    ASSERT_EQ(cli({"agents"}), 0) << err.str();
    // A read-only command must not create the log file.
    EXPECT_FALSE(std::filesystem::exists(logFile()));

    Exchange exchange = createExchange();
    auto scalar = [&](const std::string& sql) { return exchange.scalar(sql); };
    auto exec = [&](const std::string& sql) { exchange.exec(sql); };

    // Seeds the log with one line so the end of the test can show that loads add to the log and
    // never empty it.
    writeFile(logFile(), "[01/01/2024 00:00:00]de antes>sigue\r\n");
    ASSERT_EQ(cli({"load", "masters"}), 0) << err.str();
    EXPECT_NE(out.str().find("EMPRESAS"), std::string::npos) << out.str();
    EXPECT_GT(scalar("SELECT COUNT(*) FROM EMPRESAS").asInt(), 0);
    // A plain load marks every company row with ACTUALIZARSN = 1 for the tablet.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMPRESAS WHERE ACTUALIZARSN <> 1").asInt(), 0);

    // --no-mark: what the manual update screen writes. The rows are changed behind the
    // loader's back, which only a whole read sees.
    exec("UPDATE EMPRESAS SET NOMBRE = 'cambiado', ACTUALIZARSN = 1");
    // The database rows are changed directly, so only --whole-read notices them. --no-mark should
    // leave ACTUALIZARSN at 0, and the reload should overwrite NOMBRE.
    ASSERT_EQ(cli({"load", "masters", "--no-mark", "--whole-read", "--skip", "tarifas"}), 0) << err.str();
    EXPECT_NE(out.str().find("lectura del ERP: EMPRESAS completa"), std::string::npos) << out.str();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMPRESAS WHERE ACTUALIZARSN <> 0").asInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMPRESAS WHERE NOMBRE = 'cambiado'").asInt(), 0);

    // rfind with a start position of 0 can match only at offset 0, so this checks that the seeded
    // line still opens the file.
    EXPECT_EQ(readFile(logFile()).rfind("[01/01/2024 00:00:00]de antes>sigue\r\n", 0), 0u);
}

// A service signs in with its own credential file, not the operator's remembered password,
// and its monitoring reads the figures of `status` as JSON.
TEST_F(CliTest, APasswordFileStandsForTheRememberedPasswordAndStatusSpeaksJson) {
    Exchange exchange = createExchange();
    // This sign-in leaves out --remember, so the following plain status call has no password to
    // use and exits 1.
    ASSERT_EQ(cli({"signin", "--server", "localHost (Mi PC)", "--drive", "C", "--password-file", (home / "pw").string(),
                   "--database", "Distribuciones Peñalara"}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("/etc/vendalta5/clave-servidor"), std::string::npos) << out.str();
    EXPECT_EQ(cli({"status"}), 1);  // nothing remembered
    EXPECT_EQ(cli({"--password-file", (home / "missing").string(), "status"}), 1);
    EXPECT_NE(err.str().find("--password-file"), std::string::npos) << err.str();

    ASSERT_EQ(cli({"--password-file", (home / "pw").string(), "status"}), 0) << err.str();
    EXPECT_NE(out.str().find("pedidos pendientes: 0, clientes nuevos pendientes: 0"), std::string::npos) << out.str();
    ASSERT_EQ(cli({"--password-file", (home / "pw").string(), "status", "--json"}), 0) << err.str();
    // The JSON is checked in two pieces because the agent's name, which comes from the ERP data,
    // sits between them and is not compared.
    for (const char* part :
         {"{\"agents\": [\n  {\"code\": \"1\", \"name\": \"",
          "\"lastPoll\": null, \"pendingRequests\": {}, "
          "\"pendingOrders\": 0, \"pendingClients\": 0, \"lastAnswered\": null, "
          "\"lastError\": null, \"busy\": null, \"running\": null, \"reads\": {}, \"readError\": null}\n],\n"
          "\"iges\": null}\n"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
}

// What a tablet's request for one client does: the client written again and marked; a code
// the ERP does not send is not refreshed (exit 1).
TEST_F(CliTest, RefreshClientWritesTheClientAgainForTheTablet) {
    Exchange exchange = createExchange();
    ASSERT_EQ(cli({"load", "clients", "--no-mark"}), 0) << err.str();
    // MIN(CODIGO) picks a client code that the ERP is known to send, since the load has just
    // written it.
    const std::string code = exchange.scalar("SELECT MIN(CODIGO) FROM CLIENTES").asText();
    exchange.exec("UPDATE CLIENTES SET NOMBRE = 'cambiado' WHERE CODIGO = '" + code + "'");
    ASSERT_EQ(cli({"refresh", "client", "--code", code, "--agent", "1", "--notes", "2"}), 0) << err.str();
    EXPECT_NE(out.str().find("  CLIENTES 1\n"), std::string::npos) << out.str();
    // AND binds tighter than OR. The count therefore includes any row still named 'cambiado', plus
    // the chosen client if it is unmarked, and both must be zero.
    EXPECT_EQ(
        exchange
            .scalar("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'cambiado' OR ACTUALIZARSN <> 1 AND CODIGO = '" +
                    code + "'")
            .asInt(),
        0);
    EXPECT_EQ(cli({"refresh", "client", "--code", "NOEXISTE"}), 1);
    EXPECT_NE(err.str().find("el ERP ya no envía el cliente NOEXISTE"), std::string::npos) << err.str() << out.str();
}

// A full load from the command line is the update screen's: the backup copy beside the
// database and the notice row for the tablet.
TEST_F(CliTest, FullClientsLoadLeavesTheBackupAndTheNoticeRow) {
    Exchange exchange = createExchange();
    // Puts one request row in place before the load. The backup copy must hold exactly this one
    // row, which is the table as it was before the load added its notice row.
    exchange.exec(
        "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
        "ACTUALIZADO_SN, RECIBIDO_SN) VALUES (1000, 'E', 'MA', '', 1, 1, 1)");
    ASSERT_EQ(cli({"load", "clients", "--full"}), 0) << err.str();
    const auto folder = home / "datos" / "1";
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("BDVendalta_PC.FDB.", 0) == 0) copies.push_back(e.path().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(out.str().find("copia de seguridad " + copies[0]), std::string::npos) << out.str();
    auto copy = db::FirebirdConnection::attach(test::sysdba("localhost:" + copies[0]));
    auto tx = copy->begin();
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM PETICIONES").asInt(), 1);
    tx->commit();
    EXPECT_EQ(exchange
                  .scalar("SELECT COUNT(*) FROM PETICIONES WHERE TIPO_PETICION = 'E' AND CLASE_PETICION = 'CL' "
                          "AND TODOS_SN = 1 AND DIA_RUTA = 8 AND ACTUALIZADO_SN = 1 AND RECIBIDO_SN = 0")
                  .asInt(),
              1)
        << out.str() << err.str();
}

TEST_F(CliTest, UsageAndFailureStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Malformed arguments give 2. Well-formed arguments that name an agent that does not exist
    // give 1.
    const Case cases[] = {
        {{}, 2},
        {{"--bogus"}, 2},
        {{"load", "masters", "--skip", "NOEXISTE"}, 2},
        {{"load", "masters", "--engine", "oracle"}, 2},
        {{"load", "masters", "--agent", "NOEXISTE"}, 1},
        {{"refresh", "client"}, 2},
        {{"refresh", "client", "--code", ""}, 2},
        {{"refresh", "client", "--code", "1", "--notes", "-1"}, 2},
        {{"refresh", "client", "--code", "1", "--agent", "NOEXISTE"}, 1},
        {{"serve", "--once=3"}, 2},
        {{"serve", "--once", "--once"}, 2},
        {{"serve", "--workers", "0"}, 2},
        {{"reload", "--workers", "dos"}, 2},
        {{"load", "bogus"}, 2},
        {{"--wait", "-1", "agents"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(cli(c.args), c.status) << ::testing::PrintToString(c.args) << err.str();
}

// A usage error is one line that names what is wrong, before anything runs.
TEST_F(CliTest, AUsageErrorIsOneLineNamingWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"serve", "--once=3"}, "once"},
        {{"serve", "--once", "--once"}, "once"},
        {{"serve", "--workers", "0"}, "--workers"},
        {{"load", "bogus"}, "load: \"bogus\" no es ninguno de: masters, articles, clients"},
        {{"load"}, "load: falta uno de: masters, articles, clients"},
        {{"import", "pedidos"}, "import: \"pedidos\" no es ninguno de: orders, clients"},
        {{"refresh", "client", "--code", "1", "--notes", "-1"}, "--notes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli(c.args), 2) << ::testing::PrintToString(c.args);
        const std::string text = err.str();
        // The whole error output must be exactly one line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_LT(text.size(), 160u) << text;
    }
    // None of the cases may create the log file, because usage errors are rejected before any
    // command runs.
    EXPECT_FALSE(std::filesystem::exists(logFile())) << "nothing ran";
}

// configure: every value checked before anything is written; the values given are saved.
TEST_F(CliTest, ConfigureSavesGoodValuesAndRefusesEachBadOneWritingNothing) {
    const std::filesystem::path ini = home / "conf_Tablet.ini";
    ASSERT_EQ(cli({"configure", "--data-folder", (home / "datos").string(), "--reload-hours", "23", "--poll-seconds",
                   "0", "--history", "10", "--consumption", "fortnight", "--orders", "order+note"}),
              0)
        << err.str();
    session::Settings settings(ini, platform::SecretProtection::forCurrentUser());
    // Settings are stored under a prefix built from the company name and the number 1. The same
    // prefix is used to read back what configure saved.
    const std::string prefix = session::buildPrefijoConfiguracion("Distribuciones Peñalara", 1);
    auto g = settings.readGeneral(prefix);
    EXPECT_EQ(g.Ruta_DB, (home / "datos").string() + "/");
    EXPECT_EQ(g.ActualizarCada_Horas, 23);
    EXPECT_EQ(g.ActualizarCada_Segundos, 0);
    EXPECT_EQ(g.HistoricoAlbaranes, 10);
    // fortnight is stored as 1 here and month as 2 below.
    EXPECT_EQ(g.ConsumoPeriodoAnterior, 1);
    EXPECT_TRUE(g.GenerarAlbaranesSobrePedidosDeVenta);
    // This second configure call gives only some options. --reload-hours must keep its earlier
    // value of 23.
    ASSERT_EQ(cli({"configure", "--history", "0", "--consumption", "month", "--orders", "order"}), 0) << err.str();
    g = settings.readGeneral(prefix);
    EXPECT_EQ(g.HistoricoAlbaranes, 0);
    EXPECT_EQ(g.ConsumoPeriodoAnterior, 2);
    EXPECT_FALSE(g.GenerarAlbaranesSobrePedidosDeVenta);
    EXPECT_EQ(g.ActualizarCada_Horas, 23) << "what is not given stays";

    // An empty regular file stands where the bad cases expect a folder.
    writeFile(home / "file", "");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--reload-hours", "24"}, "de 0 a 23"},
        {{"--reload-hours", "-1"}, "de 0 a 23"},
        {{"--poll-seconds", "-5"}, "los segundos"},
        {{"--poll-seconds", "5s"}, "los segundos"},
        {{"--history", "11"}, "de 0 a 10"},
        {{"--consumption", "year"}, "week, fortnight, month"},
        {{"--orders", "note"}, "--orders"},
        {{"--data-folder", (home / "file").string()}, "no es una carpeta"},
        {{"--history", "3", "--data-folder", (home / "file" / "x").string()}, "--data-folder"},
    };
    // The ini file is captured once; each rejected call must leave it byte for byte the same.
    const std::string before = test::readFile(ini);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"configure"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(cli(args), 2) << ::testing::PrintToString(args) << err.str();
        const std::string text = err.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(test::readFile(ini), before) << ::testing::PrintToString(args);
    }
}

TEST_F(CliTest, ConfigureAgentRemoveTakesTheAgentOutOfTheFile) {
    ASSERT_EQ(cli({"configure", "--data-folder", (home / "datos").string()}), 0) << err.str();
    // Databases already there: nothing is built for these agents.
    for (const char* code : {"1", "2"}) {
        std::filesystem::create_directories(home / "datos" / code);
        // Empty files stand where the agents' databases would go, so configure-agent finds them
        // and builds nothing.
        writeFile(home / "datos" / code / "BDVendalta_PC.FDB", "");
        ASSERT_EQ(cli({"configure-agent", "--code", code, "--slot", "1:1:16"}), 0) << err.str();
    }
    EXPECT_EQ(cli({"configure-agent", "--remove", "9"}), 1);
    EXPECT_NE(err.str().find("no está configurado"), std::string::npos) << err.str();
    // --remove together with --code is a usage error (status 2), unlike removing an agent that is
    // not configured (status 1).
    EXPECT_EQ(cli({"configure-agent", "--remove", "2", "--code", "1"}), 2);

    ASSERT_EQ(cli({"configure-agent", "--remove", "2"}), 0) << err.str();
    ASSERT_EQ(cli({"agents"}), 0) << err.str();
    // The agents listing starts each agent's line with its code and a tab. Searching for "2\t"
    // shows whether agent 2 is still listed.
    EXPECT_NE(out.str().find("1\t"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("2\t"), std::string::npos) << out.str();
    EXPECT_EQ(test::readFile(home / "conf_Tablet.ini").find("AGENTES_2]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home / "datos/2/BDVendalta_PC.FDB")) << "its databases stay on disk";
}

}  // namespace
