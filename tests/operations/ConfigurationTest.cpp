// Saving the tablet configuration against the demo ERP and the real server: one write of
// the settings file, then the databases each agent lacks, every failure as a value.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "RecordingPorts.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "operations/Configuration.h"
#include "session/ConfiguracionAgente.h"

using namespace v5;
namespace fs = std::filesystem;

namespace {

// This is the ERP database name stored as the last one used. The first test checks that saving the
// configuration leaves it unchanged.
const char* const kDemo = "Distribuciones Peñalara";

class ConfigurationTest : public ::testing::Test {
protected:
    // Every test starts signed in from the stored connection (password remembered) with the agents
    // loaded, so GuardarConfiguracion runs against a live session.
    ConfigurationTest() {
        session::ConnectionSettings c;
        c.RecordarClave = 1;
        c.UltimaClave = test::sysdbaPassword();
        c.UltimaBaseDatos = kDemo;
        c.UltimaEmpresa = 1;
        server.settings.writeConnection(c);
        server.signInFromStored();
        server.loadAgents();
    }
    ~ConfigurationTest() override { server.datos.liberarBDs_Tablet(); }

    // An agent under the data folder; with `fdb`, a file already stands as its Firebird
    // database (and nothing is built for it).
    session::AgentSettings agent(const std::string& code, bool fdb = true) {
        // The agent's id comes from its code, and its paths are built under home/datos. Slot 0
        // gets pre-sale route 1.
        auto a = operations::nuevaTableta((home / "datos").string(), std::stoi(code), code, "Agente " + code);
        a.rutas[0].IdRutaPreventa = 1;
        if (fdb) {
            fs::create_directories(fs::path(a.RutaBD).parent_path());
            // An empty file at RutaBD counts as the agent's Firebird database already being there,
            // so the save creates nothing for that agent.
            test::writeFile(a.RutaBD, "");
        }
        return a;
    }
    std::vector<session::AgentSettings> reloaded() {
        // A second Server over the same file and key shows what reached the disk, independent of
        // the first server's memory.
        operations::Server again(ports.ports(), session::Settings(home / "conf_Tablet.ini", home.protection()));
        again.signInFromStored();
        again.loadAgents();
        std::vector<session::AgentSettings> out;
        for (const auto& a : again.agentes.agentes.rows()) out.push_back(a);
        return out;
    }

    struct Home : test::TempDir {
        // The key file lives in the temp folder, so both servers share one key and can read each
        // other's saved secrets.
        platform::SecretProtection protection() const { return platform::SecretProtection(*this / "key"); }
    } home;
    test::RecordingPorts ports;
    // Declared after home and ports because it is initialised from them, and members are
    // initialised in declaration order.
    operations::Server server{ports.ports(), session::Settings(home / "conf_Tablet.ini", home.protection())};
};

TEST_F(ConfigurationTest, WritesEverythingOnceAndReadsBackTheSame) {
    operations::TabletConfiguration c;
    c.general.Ruta_DB = (home / "datos").string();
    c.general.ActualizarCada_Horas = 3;
    c.general.ActualizarCada_Segundos = 0;
    c.general.HistoricoAlbaranes = 10;
    c.general.ConsumoPeriodoAnterior = 2;
    c.general.GenerarAlbaranesSobrePedidosDeVenta = true;
    c.agentes = {agent("2"), agent("1")};
    c.agentes[1].rutas[6] = {16, "R1", "Reparto Segovia", 17, "R2", "Reparto Sierra", 1};

    auto report = operations::GuardarConfiguracion(server, c);
    ASSERT_TRUE(report.escrito()) << report.errorEscritura;
    EXPECT_TRUE(report.fallos.empty());

    auto general = server.settings.readGeneral(server.prefijo());
    EXPECT_EQ(general.Num_Agentes, 2);
    EXPECT_EQ(general.Ruta_DB, (home / "datos").string() + "/");
    EXPECT_EQ(general.ActualizarCada_Horas, 3);
    EXPECT_EQ(general.ActualizarCada_Segundos, 0);
    EXPECT_EQ(general.HistoricoAlbaranes, 10);
    EXPECT_EQ(general.ConsumoPeriodoAnterior, 2);
    EXPECT_TRUE(general.GenerarAlbaranesSobrePedidosDeVenta);
    EXPECT_EQ(server.settings.readAgent(server.prefijo(), 1).Codigo, "2") << "sections in the list's order";
    EXPECT_EQ(reloaded(), (std::vector<session::AgentSettings>{c.agentes[1], c.agentes[0]})) << "sorted on loading";
    EXPECT_EQ(server.settings.readConnection().UltimaBaseDatos, kDemo);
    EXPECT_EQ(server.agentes.agentes.size(), 2u) << "the session has the saved list";
    EXPECT_EQ(server.agentes.general.HistoricoAlbaranes, 10);
}

TEST_F(ConfigurationTest, DeletingTheThirdOfThreeLeavesTwoAfterReloading) {
    std::vector<session::AgentSettings> three = {agent("1"), agent("2"), agent("3")};
    // {{}, list} means default general settings with the given agents. The second save drops agent
    // 3.
    ASSERT_TRUE(operations::GuardarConfiguracion(server, {{}, three}).escrito());
    ASSERT_TRUE(operations::GuardarConfiguracion(server, {{}, {three[0], three[1]}}).escrito());

    EXPECT_EQ(reloaded(), (std::vector<session::AgentSettings>{three[0], three[1]}));
    const std::string text = test::readFile(home / "conf_Tablet.ini");
    EXPECT_EQ(text.find("AGENTES_3]"), std::string::npos) << "a deleted agent's section would be read again";
    // Removing an agent from the configuration deletes nothing on disk.
    EXPECT_TRUE(fs::exists(three[2].RutaBD)) << "its folder and databases stay on disk";
}

TEST_F(ConfigurationTest, CreatesTheMissingDatabasesAndListsEveryFailure) {
    // There are three cases. Agent 1 has no files, so both databases are made. Agent 2 has its
    // Firebird file, so it is skipped and its SQLite copy is not made. Agent 3 points into a
    // folder that does not exist, so its creation fails.
    auto nuevo = agent("1", false);
    auto soloFirebird = agent("2");  // its SQLite copy is missing: left so
    auto sinCarpeta = agent("3", false);
    sinCarpeta.RutaBD = (home / "no-existe/3/BDVendalta_PC.FDB").string();
    sinCarpeta.RutaBD_SQLite = (home / "no-existe/3/BDVendalta.sqlite").string();

    auto report = operations::GuardarConfiguracion(server, {{}, {nuevo, soloFirebird, sinCarpeta}});
    ASSERT_TRUE(report.escrito());
    EXPECT_TRUE(fs::exists(nuevo.RutaBD));
    EXPECT_TRUE(fs::exists(nuevo.RutaBD_SQLite));
    EXPECT_FALSE(fs::exists(soloFirebird.RutaBD_SQLite));
    // The creation report covers agents 1 and 3 only, the two without a Firebird file.
    ASSERT_EQ(report.creacion.agentes.size(), 2u) << "only the agents without their Firebird file";
    EXPECT_TRUE(report.creacion.agentes[0].correcto());
    ASSERT_FALSE(report.fallos.empty());
    // Every failure text starts with the failing agent's code and ": ".
    for (const auto& f : report.fallos) EXPECT_EQ(f.rfind("3: ", 0), 0u) << f;
    EXPECT_NE(report.fallos[0].find("no-existe"), std::string::npos) << report.fallos[0];
    EXPECT_EQ(reloaded().size(), 3u) << "a failed creation keeps the agent configured";

    // The Firebird database made for agent 1 is dropped through the server, not just deleted as a
    // file.
    auto db = db::FirebirdConnection::attach(test::sysdba("localhost:" + nuevo.RutaBD));
    db->dropDatabase();
}

TEST_F(ConfigurationTest, AFailedSettingsWriteIsReportedAndChangesNothing) {
    ASSERT_TRUE(operations::GuardarConfiguracion(server, {{}, {agent("1")}}).escrito());
    const std::string before = test::readFile(home / "conf_Tablet.ini");
    // A folder in the file's place: the replacement cannot be renamed over it.
    fs::rename(home / "conf_Tablet.ini", home / "kept.ini");
    fs::create_directory(home / "conf_Tablet.ini");

    auto report = operations::GuardarConfiguracion(server, {{}, {agent("1"), agent("2", false)}});
    EXPECT_FALSE(report.escrito());
    EXPECT_NE(report.errorEscritura.find("conf_Tablet.ini"), std::string::npos) << report.errorEscritura;
    // Agent 2 has no Firebird file, so it would be created if the save went on after the failed
    // write.
    EXPECT_FALSE(fs::exists(home / "datos/2/BDVendalta_PC.FDB")) << "nothing is created after a failed write";
    // The session still has the single agent of the first save.
    EXPECT_EQ(server.agentes.agentes.size(), 1u) << "the session keeps what the file holds";
}

TEST_F(ConfigurationTest, AnAgentAlreadyInTheListIsRefused) {
    const std::vector<session::AgentSettings> list = {agent("1"), agent("12")};
    struct Case {
        const char* code;
        bool refused;
    };
    // Codes are compared as whole strings. "01" does not match "1", and "2" does not match "12".
    for (const Case c : {Case{"1", true}, Case{"12", true}, Case{"2", false}, Case{"01", false}}) {
        auto motivo = operations::motivoAgenteRepetido(list, c.code);
        EXPECT_EQ(motivo.has_value(), c.refused) << c.code;
        if (motivo)
            EXPECT_NE(motivo->find(std::string("Tableta ") + c.code + " ya está en la lista"), std::string::npos);
    }
    session::AgentSettings lower;
    lower.Codigo = "a1";
    EXPECT_TRUE(operations::motivoAgenteRepetido({lower}, "A1")) << "codes compare without case";
}

TEST_F(ConfigurationTest, ANewTabletsPathsAndAFolderTheServerCannotWrite) {
    // The data folder is joined with the agent code whether or not it ends in '/'. The numeric id
    // is stored apart from the code.
    auto a = operations::nuevaTableta("/x/Datos", 7, "001", "Ana");
    EXPECT_EQ(a.RutaBD, "/x/Datos/001/BDVendalta_PC.FDB");
    EXPECT_EQ(a.RutaBD_SQLite, "/x/Datos/001/BDVendalta.sqlite");
    EXPECT_EQ(operations::nuevaTableta("/x/Datos/", 7, "001", "Ana").RutaBD, "/x/Datos/001/BDVendalta_PC.FDB");
    EXPECT_EQ(a.IdAgenteVenta, 7);
    for (const auto& slot : a.rutas) EXPECT_EQ(slot, session::RouteSlot{});

    fs::create_directories(home / "cerrada/datos");
    // Mode 0700 closes the parent to everyone but its owner. The reason returned mentions
    // "firebird".
    fs::permissions(home / "cerrada", fs::perms(0700));
    auto motivo = session::motivoCarpetaDatosNoValida(home / "cerrada/datos");
    ASSERT_TRUE(motivo);
    EXPECT_NE(motivo->find("firebird"), std::string::npos) << *motivo;
}

TEST_F(ConfigurationTest, LooksUpTheErpsRoutesAndPreSaleAgents) {
    // Routes are looked up by type: pre-sale codes start with 'P', delivery codes with 'R'.
    auto preventa = operations::rutasERP(server, operations::kRutaPreventa);
    auto reparto = operations::rutasERP(server, operations::kRutaReparto);
    ASSERT_FALSE(preventa.empty());
    ASSERT_FALSE(reparto.empty());
    for (const auto& r : preventa) EXPECT_EQ(r.CODIGO.front(), 'P') << r.CODIGO;
    for (const auto& r : reparto) EXPECT_EQ(r.CODIGO.front(), 'R') << r.CODIGO;
    EXPECT_GT(preventa[0].IDRUTAS, 0);

    auto agentes = operations::agentesPreventaERP(server);
    auto has = [&](const std::string& code) {
        for (const auto& a : agentes)
            if (a.CODIGO == code) return true;
        return false;
    };
    EXPECT_TRUE(has("1"));
    // Agent 6 of the demo ERP is a driver, so it must not appear among the pre-sale agents.
    EXPECT_FALSE(has("6")) << "a driver is no pre-sale agent";
    EXPECT_EQ(agentes[0].NOMBRE, "Ana Martín Sanz");
    EXPECT_EQ(agentes[0].IDAGENTESVENTA, 1);
}

}  // namespace
