// Creating an agent's exchange databases with the real isql and the real server.

#include <gtest/gtest.h>

#include <fstream>

#include "RecordingPorts.h"
#include "TestEnv.h"
#include "exchange/CrearBDs.h"
#include "exchange/ExchangeSchema.h"
#include "platform/ProgramFolder.h"

using namespace v5;
namespace fs = std::filesystem;

namespace {

class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProgramFolder(home.path());
        datos.sesion.UsuarioSesion = "SYSDBA";
        datos.sesion.ClaveSesion = test::sysdbaPassword();
        datos.sesion.PasswordSYSDBA = test::sysdbaPassword();
        fs::create_directory(data / "001");
        fs::permissions(data / "001", fs::perms::all);
    }
    void TearDown() override {
        datos.cerrarTodo();
        if (fs::exists(fbPath())) {
            try {
                db::FirebirdConnection::attach(test::sysdba("localhost:" + fbPath()))->dropDatabase();
            } catch (...) {}
        }
        platform::resetProgramFolder();
    }
    std::string fbPath() const { return (data / "001" / "BDVendalta_PC.FDB").string(); }

    test::TempDir home;
    test::TempDir data;
    test::RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    exchange::CreadorBDs creador{datos, ports};
};

TEST(CreationNames, ScriptAndSqliteNamesIgnoreLetterCase) {
    struct Case {
        const char* fb;
        const char* sqlite;
        const char* script;
    } cases[] = {
        {"/d/001/BDVendalta_PC.FDB", "/d/001/BDVendalta.sqlite", "/d/001/BDVendalta.sql"},
        {"/d/001/bdvendalta_pc.fdb", "/d/001/BDVendalta.sqlite", "/d/001/BDVendalta.sql"},
        {"/BDVENDALTA_PC.FDB/x/BdVendalta_Pc.Fdb", "/BDVendalta.sqlite/x/BDVendalta.sqlite",
         "/BDVendalta.sql/x/BDVendalta.sql"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange::rutaSQLiteDe(c.fb), c.sqlite);
        EXPECT_EQ(exchange::rutaScriptDe(c.fb), c.script);
    }
}

TEST_F(Creation, CreatesBothFilesWithTheirSchemasAndLeavesNoScript) {
    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_TRUE(r.errores.empty()) << r.errores.front();
    EXPECT_TRUE(r.firebirdCreada);
    EXPECT_TRUE(r.sqliteCreada);
    EXPECT_EQ(creador.ejecucionesIsql(), 1);  // created at the first run: no second one
    EXPECT_FALSE(fs::exists(exchange::rutaScriptDe(fbPath())));
    EXPECT_FALSE(fs::exists(home / exchange::kFicheroErroresCreacion));

    auto fb = db::FirebirdConnection::attach(test::sysdba("localhost:" + fbPath()));
    auto tx = fb->begin();
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0").asInt(), 25);
    EXPECT_EQ(tx->scalar("SELECT MON$PAGE_SIZE FROM MON$DATABASE").asInt(), 16384);
    EXPECT_EQ(tx->scalar("SELECT MON$SQL_DIALECT FROM MON$DATABASE").asInt(), 1);
    tx->commit();
    fb.reset();

    auto sq = db::SqliteConnection::open(exchange::rutaSQLiteDe(fbPath()));
    auto stx = sq->begin();
    EXPECT_EQ(
        stx->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'").asInt(),
        25);
    EXPECT_EQ(stx->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").asInt(), 18);
}

TEST_F(Creation, AnExistingFirebirdFileIsNeverOverwritten) {
    { std::ofstream(fbPath()) << "not a database"; }
    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(creador.ejecucionesIsql(), 0);
    EXPECT_FALSE(r.firebirdCreada);
    std::ifstream in(fbPath());
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a database");
    fs::remove(fbPath());
}

TEST_F(Creation, WithoutIsqlTheDatabaseIsReportedNotCreated) {
    creador.setIsql(std::nullopt);
    creador.setMostrarErrores(false);
    auto errores = creador.CrearBDTablet_FB(fbPath(), datos.sesion.PasswordSYSDBA);
    ASSERT_EQ(errores.size(), 1u);
    EXPECT_EQ(errores[0], "LA BASE DE DATOS (" + fbPath() + ") NO HA SIDO CREADA");
    std::ifstream log(home / exchange::kFicheroErroresCreacion);
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, errores[0] + "\r");
}

TEST_F(Creation, AnIsqlThatCannotCreateTheFileRunsAtMost21TimesAndTheScriptIsRemoved) {
    // A tool that runs and creates nothing, like an isql the server refuses.
    creador.setIsql(fs::path("/bin/true"));
    creador.setMostrarErrores(false);
    auto errores = creador.CrearBDTablet_FB(fbPath(), datos.sesion.PasswordSYSDBA);
    EXPECT_EQ(creador.ejecucionesIsql(), 21);
    ASSERT_EQ(errores.size(), 1u);
    EXPECT_NE(errores[0].find("NO HA SIDO CREADA"), std::string::npos);
    EXPECT_FALSE(fs::exists(exchange::rutaScriptDe(fbPath())));
}

}  // namespace
