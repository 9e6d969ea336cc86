// The agent list from the settings file and the consumption period.

#include <gtest/gtest.h>

#include <fstream>

#include "TestEnv.h"
#include "session/Agentes.h"

using namespace v5;
using db::Timestamp;
namespace fs = std::filesystem;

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
        session::PeriodoConsumo p{{2000, 1, 1}, inicio};
        session::CargarFechasConsumos(c.periodo, p, ahora);
        EXPECT_EQ(p.FechaInicial, c.inicial) << c.periodo;
        EXPECT_EQ(p.FechaFinal, c.final_) << c.periodo;
    }
}

TEST(CargarAgentes, SortedByCodeOnlyTheCountedSectionsFoldersCreated) {
    test::TempDir dir;
    const std::string prefijo = session::buildPrefijoConfiguracion("Distribuciones Peñalara", 1);
    auto seccion = [&](int n, const std::string& codigo) {
        return "[" + prefijo + "AGENTES_" + std::to_string(n) + "]\nCODIGO=" + codigo + "\nNOMBRE=Agente " + codigo +
               "\nRUTABD=" + session::rutaBDAgente(dir.path().string(), codigo) +
               "\nRUTABD_SQLITE=" + session::rutaBDSQLiteAgente(dir.path().string(), codigo) +
               "\nIDRUTAPREVENTA_1=12\n";
    };
    {
        std::ofstream ini(dir / "conf_Tablet.ini");
        ini << "[" << prefijo << "GENERAL]\nNUMEROAGENTES=3\nCONSUMOPERIODOANTERIOR=0\n"
            << seccion(1, "003") << seccion(2, "001") << seccion(3, "b02") << seccion(4, "000");
    }
    session::Settings settings(dir / "conf_Tablet.ini", platform::SecretProtection(dir / "key"));
    session::ListaAgentes lista;
    session::PeriodoConsumo periodo{{}, {2026, 12, 15, 9, 0, 0, 0}};
    session::CargarAgentes(settings, prefijo, lista, periodo, Timestamp::now());

    std::vector<std::string> codigos;
    for (const auto& a : lista.agentes.rows()) {
        codigos.push_back(a.Codigo);
        EXPECT_EQ(a.ActualizaSN, 1);
        EXPECT_TRUE(fs::is_directory(fs::path(a.RutaBD).parent_path())) << a.RutaBD;
    }
    EXPECT_EQ(codigos, (std::vector<std::string>{"001", "003", "b02"}));  // section 4 is beyond the count
    EXPECT_FALSE(fs::exists(dir / "000"));
    EXPECT_TRUE(lista.agentes.rows()[0].slotUsado(1));
    EXPECT_FALSE(lista.agentes.rows()[0].slotUsado(7));
    EXPECT_EQ(lista.agentes.rows()[0].RutaBD, (dir / "001" / "BDVendalta_PC.FDB").string());
    EXPECT_EQ(periodo.FechaInicial, (Timestamp{2026, 12, 8, 9, 0, 0, 0}));
}

TEST(CargarAgentes, NoFileGivesAnEmptyList) {
    test::TempDir dir;
    session::Settings settings(dir / "conf_Tablet.ini", platform::SecretProtection(dir / "key"));
    session::ListaAgentes lista;
    session::PeriodoConsumo periodo;
    session::CargarAgentes(settings, "X_1_", lista, periodo, Timestamp::now());
    EXPECT_TRUE(lista.agentes.empty());
    EXPECT_EQ(lista.general.ActualizarCada_Segundos, 5);
}
