// Creating an agent's exchange databases with the real isql and the real server: all or
// nothing, no password on disk, nothing done through links planted in the agent's folder.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "RecordingPorts.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "exchange/CrearBDs.h"
#include "exchange/ExchangeSchema.h"
#include "platform/ServerAccount.h"
#include "platform/Utf8FileNames.h"

using namespace v5;
namespace fs = std::filesystem;
using exchange::EstadoBD;
using test::readFile;
using test::writeFile;

namespace {

// The names are sorted so that comparisons do not depend on the order the directory iterator
// returns them in.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns true when any detail line contains text as a substring.
bool mentions(const std::vector<std::string>& detalle, const std::string& text) {
    for (const auto& d : detalle)
        if (d.find(text) != std::string::npos) return true;
    return false;
}

// Each test gets its own home, a data root whose folder name has non-ASCII characters, and a
// private TMPDIR. The TMPDIR lets a test check that the run leaves none of its private folders
// behind. The creator writes its error log into home.
class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        // The data path holds "ñ" and "€", so UTF-8 file names must be in effect before any path
        // is built.
        ASSERT_TRUE(platform::useUtf8FileNames());
        fs::create_directory(data);
        fs::permissions(data, fs::perms::all);
        datos.sesion.UsuarioSesion = "SYSDBA";
        datos.sesion.ClaveSesion = test::sysdbaPassword();
        datos.sesion.PasswordSYSDBA = test::sysdbaPassword();
        creador.setMostrarErrores(false);
    }
    void TearDown() override {
        // Databases left under the final name, the .tmp name or agent 002's name are dropped
        // through the server. Errors are swallowed, because a file may not be a database at all.
        for (const auto& f : {fbPath(), fbPath() + ".tmp", fbPath("002")}) {
            if (!fs::exists(f)) continue;
            try {
                db::FirebirdConnection::attach(test::sysdba("localhost:" + f))->dropDatabase();
            } catch (...) {}
        }
    }
    std::string fbPath(const std::string& code = "001") const { return (data / code / "BDVendalta_PC.FDB").string(); }
    std::string sqlitePath(const std::string& code = "001") const {
        return (data / code / "BDVendalta.sqlite").string();
    }
    fs::path folder(const std::string& code = "001") const { return data / code; }

    // What a test puts into the agent's folder before the run.
    void prepareFolder(const std::string& code = "001") {
        fs::create_directory(folder(code));
        fs::permissions(folder(code), fs::perms::all);
    }

    // Checks that a Firebird database was fully built: 26 user relations, 21 user triggers, 2
    // procedures, 16384-byte pages and SQL dialect 1.
    void expectWholeFirebird(const std::string& path) {
        auto fb = db::FirebirdConnection::attach(test::sysdba("localhost:" + path));
        auto tx = fb->begin();
        // The tablets' 25 tables and the server's own.
        EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0").asInt(), 26);
        EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0").asInt(), 21);
        EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM RDB$PROCEDURES").asInt(), 2);
        EXPECT_EQ(tx->scalar("SELECT MON$PAGE_SIZE FROM MON$DATABASE").asInt(), 16384);
        EXPECT_EQ(tx->scalar("SELECT MON$SQL_DIALECT FROM MON$DATABASE").asInt(), 1);
        tx->commit();
    }

    test::TempDir home;
    test::TempDir dataRoot;
    const fs::path data = dataRoot / "Datos Peñalara €";  // file names are UTF-8
    test::TempDir tmp;                                    // where the run's private folders go
    // TMPDIR points at tmp, so the creator's private run folders land where the tests can list
    // them.
    test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    test::RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    exchange::CreadorBDs creador{datos, home / "Creacion B.D. Firebird.log"};
};

// Only the last path component is matched, and without regard to case. Folders with look-alike
// names are kept as they are, and the derived names always use the spelling "BDVendalta.sqlite"
// and "BDVendalta.sql".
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
    EXPECT_EQ(exchange::rutaEnConstruccion("/d/001/BDVendalta.sqlite"), "/d/001/BDVendalta.sqlite.tmp");
}

TEST_F(Creation, BuildsBothWholeWithNoPasswordOnDiskAndTheCopyClosedToOthers) {
    // isql as the server has it, watched: what it is given and where its script lies.
    writeFile(home / "isql",
              "#!/bin/sh\n"
              "{ echo \"args $*\"; echo \"user ${ISC_USER:-none}\"; echo \"password ${ISC_PASSWORD:+set}\";"
              "  stat -c 'folder %a' \"$(dirname \"$3\")\"; echo \"script:\"; cat \"$3\"; } > " +
                  (home / "seen").string() + "\nexec " + exchange::buscarIsql()->string() + " \"$@\"\n");
    fs::permissions(home / "isql", fs::perms(0755));
    creador.setIsql(home / "isql");
    // An agent folder left readable by everyone.
    prepareFolder();

    auto r = creador.CrearBDsAgente(fbPath());
    ASSERT_EQ(r.firebird.estado, EstadoBD::Creada) << (r.firebird.detalle.empty() ? "" : r.firebird.detalle[0]);
    ASSERT_EQ(r.sqlite.estado, EstadoBD::Creada) << (r.sqlite.detalle.empty() ? "" : r.sqlite.detalle[0]);
    EXPECT_TRUE(r.correcto());
    EXPECT_EQ(creador.ejecucionesIsql(), 1);  // created at the first run: no second one
    expectWholeFirebird(fbPath());

    const std::string seen = readFile(home / "seen");
    const std::string password = test::sysdbaPassword();
    // The password reaches isql only through the environment, so it never appears in the recorded
    // arguments or in the script.
    EXPECT_EQ(seen.find(password), std::string::npos) << "the script and the command line hold no password";
    // "folder 700" shows that the script lies in a folder only its owner can open.
    EXPECT_NE(seen.find("user SYSDBA\npassword set\nfolder 700\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("PASSWORD"), std::string::npos) << seen;
    // The database is created under the .tmp name with 16384-byte pages, and the final name holds
    // only a finished file.
    EXPECT_NE(seen.find("CREATE DATABASE 'localhost:" + fbPath() + ".tmp' PAGE_SIZE 16384"), std::string::npos) << seen;
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"BDVendalta.sqlite", "BDVendalta_PC.FDB"}));
    EXPECT_TRUE(namesIn(tmp.path()).empty()) << "the private folder goes with the run";

    struct stat st {};
    ASSERT_EQ(::stat(sqlitePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "the copy holds CONFIGURACION.CLAVE";
    // The group is the server account's, which with mode 0660 lets that account in and shuts
    // everyone else out.
    EXPECT_EQ(st.st_gid, platform::serverAccount()->gid);
    auto sq = db::SqliteConnection::open(sqlitePath());
    auto stx = sq->begin();
    EXPECT_EQ(
        stx->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'").asInt(),
        25);
    EXPECT_EQ(stx->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").asInt(), 18);
    stx->execute("INSERT INTO CONFIGURACION (CLAVE) VALUES ('x')");  // a write makes a journal beside it
    struct stat journal {};
    // The journal exists only while the write transaction is open, so its mode and group are
    // checked before the commit.
    ASSERT_EQ(::stat((sqlitePath() + "-journal").c_str(), &journal), 0);
    EXPECT_EQ(journal.st_mode & 07777, 0660u);
    EXPECT_EQ(journal.st_gid, platform::serverAccount()->gid);
    stx->commit();

    // A second run finds both whole and touches nothing.
    auto again = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(again.firebird.estado, EstadoBD::YaExiste);
    EXPECT_EQ(again.sqlite.estado, EstadoBD::YaExiste);
    // The isql count stays at 1 because nothing is rebuilt.
    EXPECT_EQ(creador.ejecucionesIsql(), 1);
}

TEST_F(Creation, AnEarlierWholeDatabaseWithoutTheIndexesAndTheServersTableIsGivenThemAndFoundWhole) {
    prepareFolder();
    ASSERT_TRUE(creador.CrearBDsAgente(fbPath()).correcto());
    auto count = [&] {
        auto fb = db::FirebirdConnection::attach(test::sysdba("localhost:" + fbPath()));
        auto tx = fb->begin();
        return tx->scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'IDX'").asInt() +
               tx->scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CLIENTES_TABLETA_ERP'")
                   .asInt();
    };
    // 6 indexes named IDX... plus the CLIENTES_TABLETA_ERP table.
    ASSERT_EQ(count(), 6 + 1);
    {
        auto fb = db::FirebirdConnection::attach(test::sysdba("localhost:" + fbPath()));
        std::vector<std::string> drops = {"DROP TABLE CLIENTES_TABLETA_ERP"};
        for (const auto& sql : exchange::firebirdSchemaStatements(exchange::FirebirdGroup::Indexes))
            drops.push_back("DROP INDEX " + sql.substr(13, sql.find(' ', 13) - 13));
        for (const auto& drop : drops) {
            auto tx = fb->begin();
            tx->execute(drop);
            tx->commit();
        }
    }
    ASSERT_EQ(count(), 0);

    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(r.firebird.estado, EstadoBD::YaExiste) << (r.firebird.detalle.empty() ? "" : r.firebird.detalle[0]);
    // The indexes and the table come back, and the run still reports YaExiste.
    EXPECT_EQ(count(), 6 + 1);
    // The isql count is still 1, so the repair is done without running isql.
    EXPECT_EQ(creador.ejecucionesIsql(), 1);
}

TEST_F(Creation, WhatAKilledRunLeftIsRemovedAndBuiltAgainAndNoLinkIsFollowed) {
    prepareFolder();
    // A half-built copy, a killed run's private folder with its script, and what the server's
    // account could plant in the agent's folder: links to a file of root's where the script
    // of earlier versions and a half-built database would be.
    writeFile(sqlitePath() + ".tmp", "half a copy");
    // A folder with the creator's private-folder prefix, standing for a killed run; the run
    // removes it, since tmp is empty afterwards.
    fs::create_directory(tmp / "vendalta5-create-Kil1ed");
    writeFile(tmp / "vendalta5-create-Kil1ed/BDVendalta.sql", "script");
    writeFile(home / "victim", "root's file");
    fs::permissions(home / "victim", fs::perms(0600));
    // Symlinks sit under the legacy script name and the Firebird .tmp name. The run must replace
    // them without writing through them, so the victim keeps its content and its 0600 mode.
    fs::create_symlink(home / "victim", exchange::rutaScriptDe(fbPath()));
    fs::create_symlink(home / "victim", fbPath() + ".tmp");

    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_TRUE(r.correcto()) << (r.firebird.detalle.empty() ? "" : r.firebird.detalle[0]);
    expectWholeFirebird(fbPath());
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"BDVendalta.sqlite", "BDVendalta_PC.FDB"}));
    EXPECT_TRUE(namesIn(tmp.path()).empty());
    EXPECT_EQ(readFile(home / "victim"), "root's file");
    EXPECT_EQ(test::modeOf(home / "victim"), 0600u);
}

TEST_F(Creation, ADatabaseFoundIncompleteIsReportedAndKeptAndTheOtherIsBuilt) {
    prepareFolder();
    {
        // A Firebird file with part of its schema, as an earlier version left it.
        auto fb = db::FirebirdConnection::create(test::sysdba("localhost:" + fbPath()));
        for (const auto& sql : exchange::firebirdSchemaStatements(exchange::FirebirdGroup::Domains)) {
            auto tx = fb->begin();
            tx->execute(sql);
            tx->commit();
        }
    }
    struct stat before {};
    ::stat(fbPath().c_str(), &before);

    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(r.firebird.estado, EstadoBD::Incompleta);
    // Each detail gives the count missing out of the total and, for tables and procedures, the
    // first missing name.
    EXPECT_TRUE(mentions(r.firebird.detalle, "faltan 25 de 25 tablas: AGENTESVENTA")) << r.firebird.detalle[0];
    EXPECT_TRUE(mentions(r.firebird.detalle, "faltan 21 de 21 disparadores"));
    EXPECT_TRUE(mentions(r.firebird.detalle, "faltan 2 de 2 procedimientos: PRINSERTARLINEAPEDIDOVENTA"));
    EXPECT_TRUE(mentions(r.firebird.detalle, "permisos"));
    // Only the domains were created, so no line reports them missing.
    EXPECT_FALSE(mentions(r.firebird.detalle, "dominios"));
    EXPECT_EQ(r.sqlite.estado, EstadoBD::Creada);
    EXPECT_FALSE(r.correcto());
    EXPECT_EQ(creador.ejecucionesIsql(), 0) << "an existing Firebird file is never overwritten";
    struct stat after {};
    ::stat(fbPath().c_str(), &after);
    // The same inode shows the incomplete file was neither replaced nor recreated.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // And a SQLite copy with two tables, left readable by everyone.
    fs::remove(sqlitePath());
    {
        auto sq = db::SqliteConnection::open(sqlitePath());
        auto tx = sq->begin();
        // Only the first two table statements are run, so 23 of 25 tables and all 18 indexes are
        // reported missing.
        for (int i = 0; i < 2; ++i) tx->execute(exchange::sqliteSchemaStatements(exchange::SqliteGroup::Tables)[i]);
        tx->commit();
    }
    fs::permissions(sqlitePath(), fs::perms(0644));
    auto s = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(s.sqlite.estado, EstadoBD::Incompleta);
    EXPECT_TRUE(mentions(s.sqlite.detalle, "faltan 23 de 25 tablas")) << s.sqlite.detalle[0];
    EXPECT_TRUE(mentions(s.sqlite.detalle, "faltan 18 de 18 índices"));
    // The run narrows the mode from 0644 to 0660 even though the copy is reported incomplete.
    EXPECT_EQ(test::modeOf(sqlitePath()), 0660u) << "an older copy is closed to others too";
}

TEST_F(Creation, ASchemaThatFailsLeavesNothingUnderTheFinalName) {
    // An isql that creates the database with a table of the schema's name in the way.
    writeFile(home / "isql", "#!/bin/sh\n" + exchange::buscarIsql()->string() +
                                 " \"$@\" || exit 1\n"
                                 "db=$(sed -n \"s/^CREATE DATABASE '\\([^']*\\)'.*/\\1/p\" \"$3\")\n"
                                 "echo 'CREATE TABLE EMPRESAS (OTRA INTEGER);' | " +
                                 exchange::buscarIsql()->string() + " -q \"$db\"\n");
    fs::permissions(home / "isql", fs::perms(0755));
    creador.setIsql(home / "isql");
    prepareFolder();

    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(r.firebird.estado, EstadoBD::Fallida);
    EXPECT_TRUE(mentions(r.firebird.detalle, "CREATE TABLE EMPRESAS")) << r.firebird.detalle[0];
    // Only the SQLite copy stays in the folder; neither the final Firebird name nor its .tmp is
    // left.
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"BDVendalta.sqlite"});
}

TEST_F(Creation, AFullDiskLeavesNothingUnderEitherName) {
    creador.setIsql(std::nullopt);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, writes past the size limit fail with an error instead of killing the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // writes fail with EFBIG, as on a full disk
    rlimit limit = old;
    // A 64 KiB file-size limit is too small for the SQLite copy.
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = creador.CrearBDsAgente(fbPath());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.sqlite.estado, EstadoBD::Fallida);
    EXPECT_FALSE(r.sqlite.detalle.empty());
    // Neither the copy, its .tmp name nor any private folder is left behind.
    EXPECT_TRUE(namesIn(folder()).empty());
    EXPECT_TRUE(namesIn(tmp.path()).empty());
}

TEST_F(Creation, WithoutIsqlTheDatabaseIsReportedNotCreated) {
    creador.setIsql(std::nullopt);
    auto r = creador.CrearBDsAgente(fbPath());
    EXPECT_EQ(r.firebird.estado, EstadoBD::Fallida);
    // The detail is this single line naming the path.
    EXPECT_EQ(r.firebird.detalle, std::vector<std::string>{"LA BASE DE DATOS (" + fbPath() + ") NO HA SIDO CREADA"});
}

TEST_F(Creation, AnIsqlThatCannotCreateTheFileRunsAtMost21TimesAndLeavesNoScript) {
    creador.setIsql(fs::path("/bin/true"));  // runs and creates nothing, like an isql the server refuses
    auto r = creador.CrearBDsAgente(fbPath());
    // isql succeeds but creates no file, and the creator stops after 21 runs.
    EXPECT_EQ(creador.ejecucionesIsql(), 21);
    EXPECT_EQ(r.firebird.estado, EstadoBD::Fallida);
    EXPECT_TRUE(namesIn(tmp.path()).empty());
}

TEST_F(Creation, OneAgentsFailureNeverStopsTheOthers) {
    // Four agents: "bad" holds a file that is not a database, "blocked" has a regular file where
    // its folder should be, "none" has an empty path, and "002" is valid.
    writeFile(data / "blocked", "a file where the agent's folder should be");
    prepareFolder("bad");
    writeFile(folder("bad") / "BDVendalta_PC.FDB", "not a database");
    session::RxAgentes agentes;
    auto agente = [&](const std::string& code, const std::string& ruta) {
        session::Agente a;
        a.Codigo = code;
        a.RutaBD = ruta;
        agentes.rows().push_back(a);
    };
    agente("bad", (folder("bad") / "BDVendalta_PC.FDB").string());
    agente("blocked", (data / "blocked/BDVendalta_PC.FDB").string());
    agente("none", "");
    agente("002", fbPath("002"));

    auto informe = creador.CrearBDsAgentes(agentes);
    ASSERT_EQ(informe.agentes.size(), 4u);
    EXPECT_EQ(informe.fallidos(), 3);
    // The unopenable file is reported Incompleta and left byte for byte as it was.
    EXPECT_EQ(informe.agentes[0].firebird.estado, EstadoBD::Incompleta);
    EXPECT_TRUE(mentions(informe.agentes[0].firebird.detalle, "no se puede abrir"));
    EXPECT_EQ(readFile(folder("bad") / "BDVendalta_PC.FDB"), "not a database");
    EXPECT_EQ(informe.agentes[1].firebird.estado, EstadoBD::Fallida);
    // The agent with an empty path fails on its SQLite side.
    EXPECT_EQ(informe.agentes[2].sqlite.estado, EstadoBD::Fallida);
    EXPECT_TRUE(informe.agentes[3].correcto());
    EXPECT_EQ(informe.agentes[3].Codigo, "002");

    // The log gets one line per failed agent, in the form "code: path (state): ...", and none for
    // 002.
    const std::string errores = readFile(home / "Creacion B.D. Firebird.log");
    EXPECT_NE(errores.find("bad: " + (folder("bad") / "BDVendalta_PC.FDB").string() + " (incompleta): "),
              std::string::npos)
        << errores;
    EXPECT_NE(errores.find("blocked: "), std::string::npos);
    EXPECT_EQ(errores.find("002: "), std::string::npos);

    // The second argument limits the run to code "002", which is already built and so reports
    // YaExiste.
    auto solo = creador.CrearBDsAgentes(agentes, "002");
    ASSERT_EQ(solo.agentes.size(), 1u);
    EXPECT_EQ(solo.agentes[0].firebird.estado, EstadoBD::YaExiste);
}

}  // namespace
