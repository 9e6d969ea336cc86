// Configuring an agent from the ERP: what the operator gives is checked first, and the
// settings file is written once, keeping what the operator did not name.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestEnv.h"
#include "TestFiles.h"
#include "platform/ServerAccount.h"
#include "session/ConfiguracionAgente.h"

using namespace v5;
namespace fs = std::filesystem;

namespace {

// A slot is K:PREVENTA:REPARTO with an optional TIPO. K runs from 1 to 7, route ids from 0 to
// 2147483647, and TIPO is 0 or 1, taken as 0 when absent. Signs, inner spaces, an empty TIPO, and
// too few or too many parts are refused. Each message names the part at fault.
TEST(ParseSlot, TakesOnlyWellFormedSlotsInRange) {
    struct Case {
        const char* text;
        std::optional<session::SlotPedido> slot;  // nullopt: refused
        const char* says = "";
    };
    const Case cases[] = {
        {"1:1:16", session::SlotPedido{1, 1, 16, 0}},
        {"7:3:0:1", session::SlotPedido{7, 3, 0, 1}},
        {"2:0:2147483647:0", session::SlotPedido{2, 0, 2147483647, 0}},
        {"4294967297:1:16", std::nullopt, "de 1 a 7"},
        {"0:1:16", std::nullopt, "de 1 a 7"},
        {"8:1:16", std::nullopt, "de 1 a 7"},
        {"1:2147483648:16", std::nullopt, "de 0 a 2147483647"},
        {"1:-1:16", std::nullopt, "preventa"},
        {"1:1:+16", std::nullopt, "reparto"},
        {"1: 1:16", std::nullopt, "preventa"},
        {"1:1:16:2", std::nullopt, "TIPO"},
        {"1:1:16:", std::nullopt, "TIPO"},
        {"1-4", std::nullopt, "K:PREVENTA:REPARTO[:TIPO]"},
        {"1:1", std::nullopt, "K:PREVENTA:REPARTO[:TIPO]"},
        {"1:1:1:1:1", std::nullopt, "K:PREVENTA:REPARTO[:TIPO]"},
        {"", std::nullopt, "K:PREVENTA:REPARTO[:TIPO]"},
    };
    for (const auto& c : cases) {
        if (c.slot) {
            auto s = session::parseSlot(c.text);
            EXPECT_EQ(s.k, c.slot->k) << c.text;
            EXPECT_EQ(s.idRutaPreventa, c.slot->idRutaPreventa) << c.text;
            EXPECT_EQ(s.idRutaReparto, c.slot->idRutaReparto) << c.text;
            EXPECT_EQ(s.tipoCargaClientes, c.slot->tipoCargaClientes) << c.text;
            continue;
        }
        // A refused slot must throw std::invalid_argument whose text contains the expected
        // fragment.
        try {
            session::parseSlot(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.text << ": " << e.what();
        }
    }
    EXPECT_EQ(session::parseSlots({"1:1:16", "7:3:0:1"}).size(), 2u);
    // Two slots with the same K make the whole list fail.
    EXPECT_THROW(session::parseSlots({"1:1:16", "1:2:0"}), std::invalid_argument);
}

// The data folder must be given and absolute. Missing levels are created, and an existing file or
// a path below one is refused.
TEST(CarpetaDatos, RefusesAFolderThatCannotHoldTheAgentsDatabases) {
    test::TempDir temp;
    test::writeFile(temp / "file", "");
    fs::create_directories(temp / "private/datos");
    // The parent is restricted to its owner, and the private/datos case expects to be reported as
    // not enterable.
    fs::permissions(temp / "private", fs::perms(0700));
    struct Case {
        fs::path carpeta;
        const char* says;  // nullptr: usable
    };
    const Case cases[] = {
        {temp / "datos", nullptr},  // created
        {temp / "two/levels", nullptr},
        {"datos", "no es una ruta absoluta"},
        {"", "no se ha indicado"},
        {temp / "file", "no es una carpeta"},
        {temp / "file/below", "no se puede crear"},
        {temp / "private/datos", "no puede entrar en"},
        {temp / "line\nbreak", "caracteres de control"},
    };
    for (const auto& c : cases) {
        auto motivo = session::motivoCarpetaDatosNoValida(c.carpeta);
        if (!c.says) {
            EXPECT_EQ(motivo, std::nullopt) << c.carpeta;
            EXPECT_TRUE(fs::is_directory(c.carpeta));
            // A usable folder is left empty, so whatever the check writes to try the folder is
            // removed again.
            EXPECT_EQ(std::distance(fs::directory_iterator(c.carpeta), fs::directory_iterator()), 0)
                << "the trial folder is gone";
            continue;
        }
        ASSERT_TRUE(motivo) << c.carpeta;
        EXPECT_NE(motivo->find(c.says), std::string::npos) << *motivo;
    }
    // A path with a control character is refused before anything is created.
    EXPECT_FALSE(fs::exists(temp / "line\nbreak"));
}

// An ERP with just what configuring an agent reads.
class ConfigurarAgente : public ::testing::Test {
protected:
    void SetUp() override {
        // The ERP holds company 1's agents and routes. The doubled quote in the SQL literal stores
        // the code '9' with its quotes. Code ".." exists here only so that the code check, not the
        // ERP lookup, refuses it.
        erp.ddl(
            {"CREATE TABLE AGENTESVENTA (IDAGENTESVENTA INTEGER, CODIGO CHAR(4), NOMBRE VARCHAR(35), EMPRESA "
             "INTEGER)",
             "CREATE TABLE RUTAS (IDRUTAS INTEGER, CODIGO CHAR(4), NOMBRE VARCHAR(35))",
             "INSERT INTO AGENTESVENTA VALUES (1, '1', 'Ana Martín', 1)",
             "INSERT INTO AGENTESVENTA VALUES (9, '''9''', 'Entre comillas', 1)",
             "INSERT INTO AGENTESVENTA VALUES (5, '..', 'Punto punto', 1)",
             "INSERT INTO RUTAS VALUES (1, 'P11', 'Preventa uno')",
             "INSERT INTO RUTAS VALUES (3, 'P13', 'Preventa tres')",
             "INSERT INTO RUTAS VALUES (16, 'R1', 'Reparto uno')"});
    }
    // Each call runs configurarAgente for company 1 under prefix DEMO_1_ in its own transaction.
    // The transaction is committed only if nothing throws.
    session::AgenteConfigurado configurar(const std::string& codigo, const std::string& carpeta,
                                          const std::vector<std::string>& slots) {
        auto tx = erp.conn().begin();
        auto r = session::configurarAgente(settings, "DEMO_1_", *tx, 1, codigo, carpeta, session::parseSlots(slots));
        tx->commit();
        return r;
    }

    test::ScratchFirebird erp{"erp.fdb"};
    test::TempDir home;
    // The settings file does not exist until an agent is configured, which the refusal test relies
    // on.
    session::Settings settings{home / "conf_Tablet.ini", platform::SecretProtection(home / "key")};
};

TEST_F(ConfigurarAgente, ANewAgentGetsItsPathsAndFolderUnderTheDataFolder) {
    // The database path is data folder/code/BDVendalta_PC.FDB, and the name is read from the ERP.
    auto r = configurar("1", (home / "datos").string(), {"1:1:16", "7:3:0:1"});
    EXPECT_TRUE(r.nuevo);
    EXPECT_EQ(r.agente.RutaBD, (home / "datos/1/BDVendalta_PC.FDB").string());
    EXPECT_EQ(r.agente.Nombre, "Ana Martín");

    auto [general, agentes] = settings.readGeneralAndAgents("DEMO_1_");
    EXPECT_EQ(general.Num_Agentes, 1);
    // The data folder is kept in the general section with a trailing slash.
    EXPECT_EQ(general.Ruta_DB, (home / "datos").string() + "/");
    ASSERT_EQ(agentes.size(), 1u);
    EXPECT_EQ(agentes[0], static_cast<const session::AgentSettings&>(r.agente));
    // Slot 1 named route id 16, and its delivery code R1 is looked up in RUTAS. The slots array is
    // indexed K minus 1, so slot 7 is rutas[6].
    EXPECT_EQ(agentes[0].rutas[0].CodigoRutaReparto, "R1");
    EXPECT_EQ(agentes[0].rutas[6].TipoCargaClientes, 1);

    struct stat st {};
    ASSERT_EQ(::stat((home / "datos/1").c_str(), &st), 0);
    // The agent's folder is setgid and group-writable, owned by the server account's group.
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_gid, platform::serverAccount()->gid);
}

// A second configuration of the same agent leaves its database path alone and keeps slot 1, which
// is not named. Slot 2 is replaced by 0:16:1. The new data folder is still stored in the general
// section.
TEST_F(ConfigurarAgente, AnAgentConfiguredAgainKeepsItsPathsAndTheSlotsNotNamed) {
    configurar("1", (home / "datos").string(), {"1:1:16", "2:3:0"});
    auto r = configurar("1", (home / "otros").string(), {"2:0:16:1"});
    EXPECT_FALSE(r.nuevo);
    EXPECT_EQ(r.agente.RutaBD, (home / "datos/1/BDVendalta_PC.FDB").string()) << "the data folder is for new agents";

    auto [general, agentes] = settings.readGeneralAndAgents("DEMO_1_");
    EXPECT_EQ(general.Ruta_DB, (home / "otros").string() + "/");
    ASSERT_EQ(agentes.size(), 1u);
    EXPECT_EQ(agentes[0].RutaBD, (home / "datos/1/BDVendalta_PC.FDB").string());
    EXPECT_EQ(agentes[0].rutas[0].IdRutaPreventa, 1) << "slot 1 was not named: it stays";
    EXPECT_EQ(agentes[0].rutas[0].IdRutaReparto, 16);
    EXPECT_EQ(agentes[0].rutas[1].IdRutaPreventa, 0);
    EXPECT_EQ(agentes[0].rutas[1].IdRutaReparto, 16);
    EXPECT_EQ(agentes[0].rutas[1].TipoCargaClientes, 1);

    // With no folder given, a new agent falls back on the general data folder just stored
    // ("otros").
    auto otro = configurar("'9'", "", {});
    EXPECT_EQ(otro.agente.RutaBD, (home / "otros/'9'/BDVendalta_PC.FDB").string());
    auto [_, dos] = settings.readGeneralAndAgents("DEMO_1_");
    ASSERT_EQ(dos.size(), 2u);
    EXPECT_EQ(dos[1].Codigo, "'9'") << "read back as written";
}

TEST_F(ConfigurarAgente, IsOneReplacementOfTheSettingsFile) {
    configurar("1", (home / "datos").string(), {"1:1:16"});
    // IN_MOVED_TO counts the renames into the settings folder. Adding the second agent must be
    // exactly one.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, home.path().c_str(), IN_MOVED_TO), 0);
    configurar("'9'", "", {"1:1:16"});
    alignas(inotify_event) char buffer[4096];
    int renames = 0;
    // The watch is non-blocking, so reading ends once the queue is empty. Each event takes its
    // header plus len bytes of name.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            ++renames;
    ::close(watch);
    EXPECT_EQ(renames, 1) << "a kill between two writes would leave NUMEROAGENTES counting a missing section";
    EXPECT_EQ(settings.readAgentSections("DEMO_1_").agents.size(), 2u);
}

TEST_F(ConfigurarAgente, WhatCannotBeConfiguredWritesNothing) {
    test::writeFile(home / "file", "");
    struct Case {
        const char* codigo;
        std::string carpeta;
        const char* says;
    };
    // The cases cover a refused code, a file given as the folder, no folder given while none is
    // stored yet, and a code the ERP lacks. Each throws std::runtime_error.
    const Case cases[] = {
        {"..", (home / "datos").string(), "nombre de su carpeta"},
        {"1", (home / "file").string(), "no es una carpeta"},
        {"1", "", "no hay carpeta de datos"},
        {"ZZZ", (home / "datos").string(), "no existe"},
    };
    for (const auto& c : cases) {
        try {
            configurar(c.codigo, c.carpeta, {"1:1:16"});
            ADD_FAILURE() << c.codigo << " was configured";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // A refusal leaves the settings file unwritten, here meaning it never comes to exist.
        EXPECT_FALSE(fs::exists(settings.path())) << c.codigo;
    }
}

}  // namespace
