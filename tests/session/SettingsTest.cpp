/*
 * Exercises Settings, which maps connection, general and per-agent configuration onto sections and
 * keys of one INI-style file. It relies on a ProfileFile and on a SecretProtection key kept in the
 * test's temporary folder. Reads fall back to the structs' defaults and create neither the file
 * nor the key. Writes keep hand-edited lines, store the password only in protected form and only
 * when RecordarClave is 1, and replace the file once per call. Company sections are named by a
 * prefix followed by GENERAL or AGENTES_n, and agents are read only up to NUMEROAGENTES.
 */
#include "session/Settings.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <system_error>

namespace v5::session {
namespace {

namespace fs = std::filesystem;
using platform::SecretProtection;
using v5::test::readFile;
using v5::test::TempDir;
using v5::test::writeFile;

class SettingsTest : public ::testing::Test {
protected:
    TempDir temp;
    // The key file sits in its own subfolder, so a test can check that reading never creates it.
    SecretProtection protection{temp / "key/secret.key"};
    // Members are built in declaration order, so temp exists before protection and settings take
    // paths inside it.
    Settings settings{temp / "conf_Tablet.ini", protection};

    std::string fileText() const { return readFile(settings.path()); }
    // Reads the raw stored text of a CONEXION key through a separate ProfileFile, bypassing
    // Settings, so the password's protected form can be inspected. "(missing)" marks an absent
    // key.
    std::string stored(const char* key) const {
        return ProfileFile(settings.path()).readString(keys::CONEXION, key, "(missing)");
    }

    // Builds a distinct agent from a code and a route number. It fills the first and the seventh
    // route slots with different data, so both ends of rutas are checked.
    static AgentSettings agent(const std::string& code, int firstRoute) {
        AgentSettings a;
        a.Codigo = code;
        a.Nombre = "Agente " + code;
        a.RutaBD = "/srv/datos/" + code + "/BDVendalta_PC.FDB";
        a.RutaBD_SQLite = "/srv/datos/" + code + "/BDVendalta.sqlite";
        a.IdAgenteVenta = firstRoute * 10;
        a.rutas[0] = {firstRoute, "P" + code, "Preventa " + code, firstRoute + 1, "R" + code, "Reparto " + code, 1};
        a.rutas[6] = {0, "", "", 77, "R7", "Reparto 7", 0};
        return a;
    }
};

TEST_F(SettingsTest, FirstStartWithoutAFileGivesTheDefaults) {
    EXPECT_EQ(settings.readConnection(), ConnectionSettings{});
    ConnectionSettings c = settings.readConnection();
    EXPECT_EQ(c.UltimoServidor, "localHost (Mi PC)");
    EXPECT_EQ(c.UltimaUnidad, "C");
    EXPECT_EQ(c.UltimoUsuario, "SYSDBA");
    EXPECT_EQ(c.UltimaBaseDatos, "");
    EXPECT_EQ(c.UltimaClave, "");

    auto [general, agents] = settings.readGeneralAndAgents("DEMO_BEBIDAS_1_");
    EXPECT_EQ(general.ActualizarCada_Segundos, 5);
    EXPECT_EQ(general.ActualizarCada_Horas, 1);
    EXPECT_EQ(general.HistoricoAlbaranes, 5);
    EXPECT_EQ(general, GeneralSettings{});
    EXPECT_TRUE(agents.empty());
    EXPECT_FALSE(fs::exists(settings.path()));
    // Reading must not generate the protection key either; only a write that protects a password
    // needs one.
    EXPECT_FALSE(fs::exists(protection.keyFile())) << "reading makes no key";
}

TEST_F(SettingsTest, ConnectionIsWrittenInItsOrderAndReadBack) {
    ConnectionSettings c{1, "ANA", "s3cr3t", "servidor", "D", "Demo Bebidas", 12, 3};
    settings.writeConnection(c);

    const std::string text = fileText();
    // The protected form depends on the generated key, so it is read back raw and spliced into the
    // expected text.
    const std::string protectedClave = stored(keys::UltimaClave);
    EXPECT_EQ(text, "[CONEXION]\nRecordarClave=1\nUltimoUsuario=ANA\nUltimaClave=" + protectedClave +
                        "\nUltimaUnidad=D\nUltimoServidor=servidor\nUltimaBaseDatos=Demo Bebidas\nUltimaEmpresa=12\n"
                        "UltimoGrupoEmpresas=3\n");
    // The plain password appears nowhere in the file, yet readConnection returns it.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(settings.readConnection(), c);
}

TEST_F(SettingsTest, PasswordIsStoredOnlyProtectedAndOnlyWhenRemembered) {
    struct Case {
        int RecordarClave;
        std::string clave;
        bool storedNonEmpty;
        std::string readBack;
    };
    // Only RecordarClave equal to 1 with a non-empty password stores anything. The value 2 counts
    // as not remembering, and an empty password stores an empty value.
    const Case cases[] = {
        {1, "masterkey", true, "masterkey"},
        {0, "masterkey", false, ""},
        {2, "masterkey", false, ""},
        {1, "", false, ""},
    };
    for (const auto& c : cases) {
        ConnectionSettings in;
        in.RecordarClave = c.RecordarClave;
        in.UltimaClave = c.clave;
        settings.writeConnection(in);
        EXPECT_EQ(!stored(keys::UltimaClave).empty(), c.storedNonEmpty) << c.RecordarClave;
        EXPECT_EQ(fileText().find("masterkey"), std::string::npos) << c.RecordarClave;
        EXPECT_EQ(settings.readConnection().UltimaClave, c.readBack) << c.RecordarClave;
    }
}

TEST_F(SettingsTest, APasswordLeftReadableIsTakenAsTypedAndProtectedAtTheNextWrite) {
    struct Case {
        const char* RecordarClave;
        bool keptProtected;
    };
    // A plain password left in the file is returned as typed. The next write of any kind protects
    // it when RecordarClave is 1 and drops it otherwise; other keys such as UltimoUsuario stay.
    for (const auto& c : {Case{"1", true}, Case{"0", false}}) {
        writeFile(settings.path(), std::string("[CONEXION]\nRecordarClave=") + c.RecordarClave +
                                       "\nUltimaClave=masterkey\nUltimoUsuario=ANA\n");
        EXPECT_EQ(settings.readConnection().UltimaClave, "masterkey") << c.RecordarClave;

        settings.writeProgramaConector("DEMO_1_", 1);  // any write, not only the connection's
        EXPECT_EQ(fileText().find("masterkey"), std::string::npos) << c.RecordarClave;
        EXPECT_EQ(SecretProtection::hasProtectedForm(stored(keys::UltimaClave)), c.keptProtected) << c.RecordarClave;
        EXPECT_EQ(settings.readConnection().UltimaClave, c.keptProtected ? "masterkey" : "") << c.RecordarClave;
        EXPECT_EQ(stored(keys::UltimoUsuario), "ANA");
    }
}

TEST_F(SettingsTest, APasswordProtectedWithAnotherKeyIsNotOfferedAsAPassword) {
    // A key file in another folder yields a protected form that this fixture's key cannot open, so
    // reading gives an empty password rather than that text.
    SecretProtection otherUser(temp / "other/secret.key");
    writeFile(settings.path(), "[CONEXION]\nRecordarClave=1\nUltimaClave=" + otherUser.protect("masterkey") + "\n");
    EXPECT_EQ(settings.readConnection().UltimaClave, "");
}

TEST_F(SettingsTest, APasswordThatCannotBeProtectedStopsTheWriteAndKeepsTheFile) {
    // A plain file where the key's folder should be makes key creation fail. Protecting the
    // password then raises SecretError before the settings file is replaced.
    writeFile(temp / "not-a-folder", "");
    Settings blocked(settings.path(), SecretProtection(temp / "not-a-folder/secret.key"));
    writeFile(settings.path(), "[CONEXION]\nUltimoUsuario=ANA\n");
    ConnectionSettings c;
    c.RecordarClave = 1;
    c.UltimaClave = "masterkey";
    EXPECT_THROW(blocked.writeConnection(c), platform::SecretError);
    EXPECT_EQ(fileText(), "[CONEXION]\nUltimoUsuario=ANA\n");
}

TEST_F(SettingsTest, TabletConfigurationRoundTripsPerCompany) {
    GeneralSettings general;
    general.Ruta_DB = "/srv/datos/";
    general.ActualizarCada_Horas = 3;
    general.ActualizarCada_Segundos = 10;
    general.HistoricoAlbaranes = 8;
    general.GenerarAlbaranesSobrePedidosDeVenta = true;
    general.ConsumoPeriodoAnterior = 2;
    std::vector<AgentSettings> company1 = {agent("003", 1), agent("001", 5)};
    std::vector<AgentSettings> company2 = {agent("900", 9)};

    // Two companies share one file through their prefixes; writeProgramaConector then touches only
    // DEMO_BEBIDAS_1_.
    settings.writeTabletConfiguration({}, "DEMO_BEBIDAS_1_", general, company1);
    settings.writeTabletConfiguration({}, "DEMO_BEBIDAS_2_", general, company2);
    settings.writeProgramaConector("DEMO_BEBIDAS_1_", 1);

    auto [general1, agents1] = settings.readGeneralAndAgents("DEMO_BEBIDAS_1_");
    GeneralSettings expected1 = general;
    // Num_Agentes comes from the length of the agent list written, and ProgramaConector from the
    // separate write above.
    expected1.Num_Agentes = 2;
    expected1.ProgramaConector = 1;
    EXPECT_EQ(general1, expected1);
    EXPECT_EQ(agents1, company1) << "in the file's order; sorting is the agent list's business";

    // The lower-case prefix finds the same sections, because section names ignore case.
    auto [general2, agents2] = settings.readGeneralAndAgents("demo_bebidas_2_");
    EXPECT_EQ(general2.Num_Agentes, 1);
    EXPECT_EQ(general2.ProgramaConector, 0);
    EXPECT_EQ(agents2, company2);
    // readAgent numbers agents from 1, so 2 is company1[1].
    EXPECT_EQ(settings.readAgent("DEMO_BEBIDAS_1_", 2), company1[1]);
}

TEST_F(SettingsTest, OnlyTheFirstNumeroAgentesSectionsAreRead) {
    // Three AGENTES sections are written first. writeGeneral then sets NUMEROAGENTES to 1, so
    // reads stop after the first while section 3 stays in the file.
    settings.writeAgents("DEMO_1_", {agent("001", 1), agent("002", 2), agent("003", 3)});
    GeneralSettings one;
    one.Num_Agentes = 1;
    settings.writeGeneral("DEMO_1_", one);

    auto [general, agents] = settings.readGeneralAndAgents("DEMO_1_");
    EXPECT_EQ(general.Num_Agentes, 1);
    EXPECT_EQ(agents, std::vector<AgentSettings>{agent("001", 1)});
    EXPECT_EQ(settings.readAgent("DEMO_1_", 3).Codigo, "003") << "writeAgents leaves longer lists' sections";
}

TEST_F(SettingsTest, AShorterAgentListRemovesTheSectionsAboveIt) {
    // Unlike writeAgents, writeTabletConfiguration and writeGeneralAndAgents remove AGENTES
    // sections numbered above the new list's length. DEMO_1_ goes from three to one, and OTRA_1_
    // from two to one.
    settings.writeTabletConfiguration({}, "DEMO_1_", {}, {agent("001", 1), agent("002", 2), agent("003", 3)});
    settings.writeAgents("OTRA_1_", {agent("001", 1), agent("002", 2)});
    settings.writeTabletConfiguration({}, "DEMO_1_", {}, {agent("004", 4)});
    settings.writeGeneralAndAgents("OTRA_1_", {}, {agent("005", 5)});

    const std::string text = fileText();
    EXPECT_EQ(text.find("[DEMO_1_AGENTES_2]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[DEMO_1_AGENTES_3]"), std::string::npos) << text;
    EXPECT_EQ(text.find("CODIGO=003"), std::string::npos) << "a removed agent's keys go with its section";
    EXPECT_EQ(text.find("[OTRA_1_AGENTES_2]"), std::string::npos) << text;
    EXPECT_EQ(settings.readAgent("DEMO_1_", 1).Codigo, "004");
    EXPECT_EQ(settings.readAgent("OTRA_1_", 1).Codigo, "005");
}

TEST_F(SettingsTest, AgentSectionKeysInTheirFixedOrder) {
    settings.writeAgents("DEMO_1_", {agent("001", 1)});
    // The agent's own keys come first. Then, for each of the seven route slots, come the preventa
    // id, code and name, the reparto id, code and name, and TipoCargaClientes. Empty slots are
    // still written, as 0 and empty strings.
    std::string expected =
        "[DEMO_1_AGENTES_1]\nCODIGO=001\nNOMBRE=Agente 001\nRUTABD=/srv/datos/001/BDVendalta_PC.FDB\n"
        "RUTABD_SQLITE=/srv/datos/001/BDVendalta.sqlite\nIDAGENTEVENTA=10\n"
        "IdRutaPreventa_1=1\nCodigoRutaPreventa_1=P001\nNombreRutaPreventa_1=Preventa 001\n"
        "IdRutaReparto_1=2\nCodigoRutaReparto_1=R001\nNombreRutaReparto_1=Reparto 001\n"
        "1_TipoCargaClientes=1\n";
    for (int k = 2; k <= 6; ++k) {
        std::string n = std::to_string(k);
        expected += "IdRutaPreventa_" + n + "=0\nCodigoRutaPreventa_" + n + "=\nNombreRutaPreventa_" + n +
                    "=\nIdRutaReparto_" + n + "=0\nCodigoRutaReparto_" + n + "=\nNombreRutaReparto_" + n + "=\n" + n +
                    "_TipoCargaClientes=0\n";
    }
    expected +=
        "IdRutaPreventa_7=0\nCodigoRutaPreventa_7=\nNombreRutaPreventa_7=\nIdRutaReparto_7=77\n"
        "CodigoRutaReparto_7=R7\nNombreRutaReparto_7=Reparto 7\n7_TipoCargaClientes=0\n";
    EXPECT_EQ(fileText(), expected);
}

TEST_F(SettingsTest, UnreadableIntegersTakeTheirDefaults) {
    // Values that are not whole integers read as each field's default: 0 for RecordarClave,
    // UltimaEmpresa and NUMEROAGENTES, 5 seconds, 1 hour, and false. The blank-padded 7 still
    // counts as a number.
    writeFile(settings.path(),
              "[CONEXION]\nRecordarClave=si\nUltimaEmpresa=12abc\n"
              "[D_1_GENERAL]\nNUMEROAGENTES=dos\nCONTROLPETICIONESCADAXSEGUNDOS=\n"
              "ACTUALIZARCADAXHORAS=1.5\nGENERARALBARANESSOBREPEDIDOSVENTA=x\nHISTORICOALBARANES= 7 \n");
    ConnectionSettings c = settings.readConnection();
    EXPECT_EQ(c.RecordarClave, 0);
    EXPECT_EQ(c.UltimaEmpresa, 0);
    auto [general, agents] = settings.readGeneralAndAgents("D_1_");
    EXPECT_EQ(general.Num_Agentes, 0);
    EXPECT_EQ(general.ActualizarCada_Segundos, 5);
    EXPECT_EQ(general.ActualizarCada_Horas, 1);
    EXPECT_FALSE(general.GenerarAlbaranesSobrePedidosDeVenta);
    EXPECT_EQ(general.HistoricoAlbaranes, 7);
    // NUMEROAGENTES read as 0, so no agent section is consulted.
    EXPECT_TRUE(agents.empty());
}

TEST_F(SettingsTest, WritesKeepTheRestOfAHandEditedFile) {
    const std::string original =
        "; configuración del servidor\r\n"
        "[conexion]\r\n"
        "ultimousuario = ANA\r\n"
        "Extra=sin uso\r\n"
        "\r\n"
        "[OTRA_EMPRESA_1_GENERAL]\r\n"
        "NUMEROAGENTES=4\r\n";
    // The hand-written text uses CRLF and lower-case names. A new company section is appended
    // after an empty line with CRLF ends, and every original byte before it is kept.
    writeFile(settings.path(), original);
    settings.writeControlPeticionesCadaXSegundos("DEMO_1_", 30);
    EXPECT_EQ(fileText(), original + "\r\n[DEMO_1_GENERAL]\r\nCONTROLPETICIONESCADAXSEGUNDOS=30\r\n");
}

TEST_F(SettingsTest, ValuesWithBlanksOrQuotesReadBackAsWritten) {
    AgentSettings a = agent("'9'", 1);  // an ERP code in quotes
    a.Nombre = "  Ana";
    a.rutas[0].NombreRutaReparto = "Centro ";
    GeneralSettings general;
    general.Ruta_DB = "/srv/datos ";
    settings.writeTabletConfiguration({}, "DEMO_1_", general, {a});

    auto [read, agents] = settings.readGeneralAndAgents("DEMO_1_");
    // The folder gains its trailing '/', and the blank inside it survives through quoting.
    EXPECT_EQ(read.Ruta_DB, "/srv/datos /");
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0], a);
    // The quoted code is stored inside another pair of quotes, so reading strips only the outer
    // pair.
    EXPECT_NE(fileText().find("CODIGO=\"'9'\"\n"), std::string::npos) << fileText();
}

TEST_F(SettingsTest, TheDataFolderIsWrittenWithItsTrailingSeparator) {
    // Both spellings are stored and read with exactly one trailing '/', so a folder that already
    // ends in one does not get a second.
    for (const char* folder : {"/srv/datos", "/srv/datos/"}) {
        GeneralSettings general;
        general.Ruta_DB = folder;
        settings.writeGeneral("DEMO_1_", general);
        EXPECT_NE(fileText().find("CARPETABD=/srv/datos/\n"), std::string::npos) << folder;
        EXPECT_EQ(settings.readGeneral("DEMO_1_").Ruta_DB, "/srv/datos/") << folder;
    }
}

TEST_F(SettingsTest, AgentSectionsTheFileLacksAreNoAgents) {
    auto section = [](const std::string& name, const std::string& code) {
        return "[" + name + "]\nCODIGO=" + code + "\n";
    };
    struct Case {
        const char* count;
        std::vector<std::string> codes;
        int missing;
        std::vector<int> firstMissing;
    };
    // The file holds sections 1, 3 (lower case), 03, 10, a second 1, and another company's 2.
    // Agents come only from numbers 1 to NUMEROAGENTES, and the first of a repeated section
    // counts. missingCount is the count minus the sections found, and firstMissing holds the
    // lowest missing numbers, five at most in these cases. A negative count reads none.
    const Case cases[] = {
        {"2147483647", {"001", "003", "010"}, 2147483644, {2, 4, 5, 6, 7}},
        {"100000", {"001", "003", "010"}, 99997, {2, 4, 5, 6, 7}},
        {"5", {"001", "003"}, 3, {2, 4, 5}},
        {"3", {"001", "003"}, 1, {2}},
        {"1", {"001"}, 0, {}},
        {"-4", {}, 0, {}},
    };
    for (const auto& c : cases) {
        writeFile(settings.path(), std::string("[DEMO_1_GENERAL]\nNUMEROAGENTES=") + c.count + "\n" +
                                       section("DEMO_1_AGENTES_1", "001") + section("demo_1_agentes_3", "003") +
                                       section("DEMO_1_AGENTES_03", "not 3") + section("DEMO_1_AGENTES_10", "010") +
                                       section("DEMO_1_AGENTES_1", "second 1") + section("OTRA_1_AGENTES_2", "x"));
        AgentSections r = settings.readAgentSections("DEMO_1_");
        std::vector<std::string> codes;
        for (const auto& a : r.agents) codes.push_back(a.Codigo);
        EXPECT_EQ(codes, c.codes) << c.count;
        EXPECT_EQ(r.missingCount, c.missing) << c.count;
        EXPECT_EQ(r.firstMissing, c.firstMissing) << c.count;
    }
}

TEST_F(SettingsTest, GeneralAndAgentsGoInOneReplacementOfTheFile) {
    settings.writeTabletConfiguration({}, "DEMO_1_", {}, {agent("001", 1)});
    // Every write replaces the file by renaming a new one over it: count the renames.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, temp.path().c_str(), IN_MOVED_TO), 0);

    GeneralSettings general;
    general.Ruta_DB = "/srv/datos/";
    general.Num_Agentes = 7;  // the count written is the list's
    settings.writeGeneralAndAgents("DEMO_1_", general, {agent("001", 1), agent("002", 2)});

    int renames = 0;
    alignas(inotify_event) char buffer[4096];
    // Each queued event is a fixed header followed by len name bytes, so the walk advances by
    // both. The descriptor is non-blocking, so the loop ends once the queue is drained.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            ++renames;
    ::close(watch);
    // A single IN_MOVED_TO shows that the general section and both agent sections reached the file
    // in one replacement.
    EXPECT_EQ(renames, 1);
    auto [read, agents] = settings.readGeneralAndAgents("DEMO_1_");
    EXPECT_EQ(read.Num_Agentes, 2);
    EXPECT_EQ(read.Ruta_DB, "/srv/datos/");
    EXPECT_EQ(agents, (std::vector<AgentSettings>{agent("001", 1), agent("002", 2)}));
}

}  // namespace
}  // namespace v5::session
