// The agent list from the settings file and the consumption period.

#include <gtest/gtest.h>

#include <fstream>

#include "RecordingPorts.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "session/Agentes.h"

using namespace v5;
using db::Timestamp;
namespace fs = std::filesystem;

// The cases show that subtracting months clamps the day to the end of the target month and drops
// the time. 31 Mar 2024 minus 1 gives 29 Feb 2024 (a leap year), but 28 Feb in 2023. 15 Jan 2024
// minus 1 crosses back into 15 Dec 2023. 13 months from 31 Jan 2024 lands on 31 Dec 2022.
TEST(RestarMeses, ClampsTheDayAndDropsTheTime) {
    struct Case {
        int meses;
        Timestamp fecha, esperado;
    } cases[] = {
        {1, {2024, 3, 31, 17, 30, 0, 0}, {2024, 2, 29}},
        {1, {2023, 3, 31, 9, 0, 0, 0}, {2023, 2, 28}},
        {1, {2024, 1, 15, 12, 0, 0, 0}, {2023, 12, 15}},
        {13, {2024, 1, 31}, {2022, 12, 31}},
    };
    for (const auto& c : cases) EXPECT_EQ(session::RestarMeses(c.meses, c.fecha), c.esperado) << c.fecha.toString();
}

// With the program started on 1 Dec at 08:15 and now at 15 Dec 10:00, the kinds give these
// periods. Kind 0 starts on 24 Nov and kind 1 on 16 Nov, both at the start's time. Kind 2 starts
// on 1 Nov at midnight. All three end at the program start. Kind 3 runs from one month before now
// up to now. An unknown kind such as 9 leaves both dates untouched.
TEST(CargarFechasConsumos, PeriodKinds) {
    const Timestamp inicio{2026, 12, 1, 8, 15, 0, 0};  // program start
    const Timestamp ahora{2026, 12, 15, 10, 0, 0, 0};  // days later
    struct Case {
        int periodo;
        Timestamp inicial, final_;
    } cases[] = {
        {0, {2026, 11, 24, 8, 15, 0, 0}, inicio},
        {1, {2026, 11, 16, 8, 15, 0, 0}, inicio},
        {2, {2026, 11, 1}, inicio},
        {3, {2026, 11, 15, 10, 0, 0, 0}, ahora},
        {9, {2000, 1, 1}, inicio},
    };
    for (const auto& c : cases) {
        // A fresh period for each case keeps one kind's result from carrying into the next. Its
        // 2000-01-01 start and program-start end are exactly what the unknown kind must leave.
        session::PeriodoConsumo p{{2000, 1, 1}, inicio};
        session::CargarFechasConsumos(c.periodo, p, ahora);
        EXPECT_EQ(p.FechaInicial, c.inicial) << c.periodo;
        EXPECT_EQ(p.FechaFinal, c.final_) << c.periodo;
    }
}

TEST(CargarAgentes, SortedByCodeOnlyTheCountedSectionsFoldersCreated) {
    test::TempDir dir;
    // Every section name is built from this prefix, so the same prefix must reach CargarAgentes
    // below, or no section is found.
    const std::string prefijo = session::buildPrefijoConfiguracion("Distribuciones Peñalara", 1);
    auto seccion = [&](int n, const std::string& codigo) {
        return "[" + prefijo + "AGENTES_" + std::to_string(n) + "]\nCODIGO=" + codigo + "\nNOMBRE=Agente " + codigo +
               "\nRUTABD=" + session::rutaBDAgente(dir.path().string(), codigo) +
               "\nRUTABD_SQLITE=" + session::rutaBDSQLiteAgente(dir.path().string(), codigo) +
               "\nIDRUTAPREVENTA_1=12\n";
    };
    {
        std::ofstream ini(dir / "conf_Tablet.ini");
        // NUMEROAGENTES=3 limits reading to sections 1 to 3. CONSUMOPERIODOANTERIOR=0 selects
        // period kind 0, which the last check traces as one week back from the final date.
        ini << "[" << prefijo << "GENERAL]\nNUMEROAGENTES=3\nCONSUMOPERIODOANTERIOR=0\n"
            << seccion(1, "003") << seccion(2, "001") << seccion(3, "b02") << seccion(4, "000");
    }
    session::Settings settings(dir / "conf_Tablet.ini", platform::SecretProtection(dir / "key"));
    session::ListaAgentes lista;
    // Only the final date is set; kind 0 derives the initial date from it, so 15 Dec 09:00 must
    // give 8 Dec 09:00.
    session::PeriodoConsumo periodo{{}, {2026, 12, 15, 9, 0, 0, 0}};
    test::RecordingPorts log;
    session::CargarAgentes(settings, prefijo, lista, periodo, Timestamp::now(), log);

    std::vector<std::string> codigos;
    // Each loaded agent is flagged ActualizaSN 1, and the folder holding its database already
    // exists.
    for (const auto& a : lista.agentes.rows()) {
        codigos.push_back(a.Codigo);
        EXPECT_EQ(a.ActualizaSN, 1);
        EXPECT_TRUE(fs::is_directory(fs::path(a.RutaBD).parent_path())) << a.RutaBD;
    }
    EXPECT_EQ(codigos, (std::vector<std::string>{"001", "003", "b02"}));  // section 4 is beyond the count
    // Section 4's code 000 is beyond the count, so it gets no folder.
    EXPECT_FALSE(fs::exists(dir / "000"));
    // Only IDRUTAPREVENTA_1 was written, so slot 1 counts as used and slot 7 does not.
    EXPECT_TRUE(lista.agentes.rows()[0].slotUsado(1));
    EXPECT_FALSE(lista.agentes.rows()[0].slotUsado(7));
    EXPECT_EQ(lista.agentes.rows()[0].RutaBD, (dir / "001" / "BDVendalta_PC.FDB").string());
    EXPECT_EQ(periodo.FechaInicial, (Timestamp{2026, 12, 8, 9, 0, 0, 0}));
}

// NUMEROAGENTES is the largest int, but only sections 1, 2, 3 and 5 exist. The gap is reported as
// one message with the count 2147483647 minus 4 present sections, which is 2147483643. Sections 2
// and 3 are refused for their codes, and section 5 is still read.
TEST(CargarAgentes, SectionsThatAreNoAgentsAreSkippedAndLoggedOnce) {
    test::TempDir dir;
    const std::string prefijo = "DEMO_1_";
    fs::create_directory(dir / "datos");
    auto seccion = [&](int n, const std::string& codigo) {
        return "[" + prefijo + "AGENTES_" + std::to_string(n) + "]\nCODIGO=" + codigo +
               "\nRUTABD=" + session::rutaBDAgente((dir / "datos").string(), codigo) + "\n";
    };
    test::writeFile(dir / "conf_Tablet.ini", "[" + prefijo + "GENERAL]\nNUMEROAGENTES=2147483647\n" +
                                                 seccion(1, "001") + seccion(2, "..") + seccion(3, "a/b") +
                                                 seccion(5, "002"));
    session::Settings settings(dir / "conf_Tablet.ini", platform::SecretProtection(dir / "key"));
    test::RecordingPorts log;
    session::ListaAgentes lista;
    session::PeriodoConsumo periodo;
    session::CargarAgentes(settings, prefijo, lista, periodo, Timestamp::now(), log);

    std::vector<std::string> codigos;
    for (const auto& a : lista.agentes.rows()) codigos.push_back(a.Codigo);
    EXPECT_EQ(codigos, (std::vector<std::string>{"001", "002"}));
    // The expected order puts the missing-sections message first and then the refused codes in
    // section order.
    ASSERT_EQ(lista.omitidos.size(), 3u);
    EXPECT_NE(lista.omitidos[0].find("faltan 2147483643 secciones"), std::string::npos) << lista.omitidos[0];
    EXPECT_NE(lista.omitidos[1].find("\"..\""), std::string::npos) << lista.omitidos[1];
    EXPECT_NE(lista.omitidos[2].find("separador"), std::string::npos) << lista.omitidos[2];
    // Each omitted message is logged exactly once, in the same order, with the message as the log
    // call's last argument.
    auto logged = log.callsOf("log");
    ASSERT_EQ(logged.size(), 3u);
    for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].arguments.back(), lista.omitidos[i]);
}

// The function gives nullopt for a usable code and otherwise a reason. Quotes, a leading space,
// and letters such as ñ and € pass. Empty, "." and "..", either separator, control characters,
// characters outside Windows-1252, and 256 bytes are refused.
TEST(CodigoAgente, OnlyCodesThatCanNameAFolder) {
    struct Case {
        std::string codigo;
        const char* motivo;  // nullptr: valid
    };
    // The three-argument string constructor keeps the embedded NUL, which the literal alone would
    // cut at.
    const Case cases[] = {
        {"001", nullptr},
        {"'9'", nullptr},
        {"Peña", nullptr},
        {"€1", nullptr},
        {" 9", nullptr},
        {"", "vacío"},
        {".", "nombre de su carpeta"},
        {"..", "nombre de su carpeta"},
        {"a/b", "separador"},
        {"a\\b", "separador"},
        {"a\nb", "control"},
        {std::string("a\0b", 3), "control"},
        {"日本", "Windows-1252"},
        {"\xff", "Windows-1252"},
        {std::string(256, 'x'), "demasiado largo"},
    };
    for (const auto& c : cases) {
        auto motivo = session::motivoCodigoAgenteNoValido(c.codigo);
        if (!c.motivo) {
            EXPECT_EQ(motivo, std::nullopt) << c.codigo;
            continue;
        }
        ASSERT_TRUE(motivo) << c.codigo;
        EXPECT_NE(motivo->find(c.motivo), std::string::npos) << *motivo;
    }
}

// Without a settings file, nothing is logged, the list stays empty, and the general refresh keeps
// its default of 5 seconds.
TEST(CargarAgentes, NoFileGivesAnEmptyList) {
    test::TempDir dir;
    session::Settings settings(dir / "conf_Tablet.ini", platform::SecretProtection(dir / "key"));
    session::ListaAgentes lista;
    session::PeriodoConsumo periodo;
    test::RecordingPorts log;
    session::CargarAgentes(settings, "X_1_", lista, periodo, Timestamp::now(), log);
    EXPECT_TRUE(log.calls().empty());
    EXPECT_TRUE(lista.agentes.empty());
    EXPECT_EQ(lista.general.ActualizarCada_Segundos, 5);
}
