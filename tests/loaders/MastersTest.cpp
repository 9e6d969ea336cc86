// The master data load against a scratch ERP built from the stand-in's schema and real
// exchange databases of both engines.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "LoaderHarness.h"
#include "LoaderSuite.h"
#include "loaders/masters/DatosMaestros.h"

using namespace v5;
using db::Value;

namespace {

const db::Bytes kFoto = {0x89, 'P', 'N', 'G', 0x00, 0xff, 0x10};

// A signed-in session on the scratch ERP, the agent record of agent 1, and the master
// loader of one engine over the agent's exchange database.
class Harness : public test::LoaderHarness {
public:
    Harness(db::Engine engine, const std::string& erpFile) : LoaderHarness(engine, erpFile) {
        ctx.conexion.UltimaEmpresa = 1;
        ctx.conexion.UltimoUsuario = "SYSDBA";
        ctx.conexion.UltimaClave = "clave tecleada";
        agente.Nombre = "Ana Martín";
        agente.IdAgenteVenta = 1;
        agente.RutaBD = "/srv/vendalta/1/BDVendalta_PC.FDB";
        agente.rutas[0].IdRutaPreventa = 12;  // slot 1
        agente.rutas[1].IdRutaReparto = 14;   // a delivery route: not a master
        agente.rutas[2].IdRutaPreventa = 99;  // not in the ERP
        agente.rutas[6].IdRutaPreventa = 13;  // slot 7
        if (engine == db::Engine::Firebird) {
            auto v = std::make_unique<loaders::TDatosVentas>(ctx);
            maestros = std::make_unique<loaders::TDatosMaestros>(ctx, *v);
            ventas = std::move(v);
        } else {
            auto v = std::make_unique<loaders::TDatosVentasSQLite>(ctx);
            maestros = std::make_unique<loaders::TDatosMaestrosSQLite>(ctx, *v);
            ventas = std::move(v);
        }
    }

    // Every data set, as the request service asks; the written counts by label.
    std::map<std::string, long long> load(bool full = false) {
        state.ActualizarTodoSN = full;
        ports.clearCalls();
        maestros->Cargar_Datos_Maestros(db.path(), loaders::Selection::all(loaders::MasterDataLoader::catalogue()),
                                        ports);
        std::map<std::string, long long> counts;
        for (const auto& c : ports.callsOf("counters")) counts[c.arguments[0]] = std::stoll(c.arguments[1]);
        return counts;
    }
    std::vector<std::string> codes(const std::string& table) {
        std::vector<std::string> out;
        for (const auto& r : db.rows("SELECT CODIGO FROM " + table + " ORDER BY CODIGO")) out.push_back(r[0].asText());
        return out;
    }

    std::unique_ptr<loaders::SalesLoader> ventas;
    std::unique_ptr<loaders::MasterDataLoader> maestros;
};

using Counts = std::map<std::string, long long>;
const Counts kFirstLoad = {{"Empresas", 2},  {"Agentes", 2}, {"RutasAgentes", 2},
                           {"Almacenes", 2}, {"Tarifas", 2}, {"SeriesDocumentos", 2}};
const Counts kNothing = {{"Empresas", 0},  {"Agentes", 0}, {"RutasAgentes", 0},
                         {"Almacenes", 0}, {"Tarifas", 0}, {"SeriesDocumentos", 0}};
const std::vector<std::string> kTables = {"EMPRESAS",  "AGENTESVENTA", "RUTAS",
                                          "ALMACENES", "TARIFAS",      "SERIESDOCUMENTOS"};

class Masters : public test::LoaderSuite<Masters, Harness> {
public:
    static void fillErp(db::Transaction& tx) {
        for (const char* sql : {
                 "INSERT INTO MONEDAS (IDMONEDAS, CODIGO, NOMBRE) VALUES (1, 'EUR', 'Euro')",
                 "INSERT INTO MONEDAS (IDMONEDAS, CODIGO, NOMBRE) VALUES (2, 'USD', 'Dólar')",
                 "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS, MONEDABASE) "
                 "VALUES (1, '1', 'Distribuciones Peñalara', 1, 1)",
                 "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS, MONEDABASE) "
                 "VALUES (2, '2', 'Hostelería Sur', 1, 2)",
                 "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS, MONEDABASE) "
                 "VALUES (3, '', 'Sin código', 1, 1)",
                 "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
                 "VALUES (2, '2', 'Luis Gómez', 'Preventa', 1)",
                 "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
                 "VALUES (3, '3', 'Tomás Gil', 'Conductor', 1)",
                 "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
                 "VALUES (4, '11', 'Lucía Velasco', 'Preventa', 2)",
                 "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (12, 'P1', 'Preventa lunes', 'P')",
                 "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (13, 'P7', 'Preventa domingo', 'P')",
                 "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (14, 'R1', 'Reparto Segovia', 'R')",
                 "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (15, 'P2', 'Preventa de otro', 'P')",
                 "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) "
                 "VALUES (1, '1', 'Almacén central', 0)",
                 "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) "
                 "VALUES (2, '2', 'Camión 1', 1)",
                 "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) "
                 "VALUES (3, '3', 'Almacén norte', 0)",
                 "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (1, '1', 'Tarifa general')",
                 "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (2, '2', 'Tarifa hostelería')",
                 "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, EMPRESA, PEDIDOVENTASN, "
                 "ALBARANVENTA, DOCUMENTOINTERNO) VALUES (1, 'A', 'Serie general', 1, 1, 17, 0)",
                 "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, EMPRESA, PEDIDOVENTASN, "
                 "ALBARANVENTA, DOCUMENTOINTERNO) VALUES (2, 'R', 'Albaranes de reparto', 1, 0, 4, 0)",
                 "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, EMPRESA, PEDIDOVENTASN, "
                 "ALBARANVENTA, DOCUMENTOINTERNO) VALUES (3, 'I', 'Internos', 1, 1, 0, 1)",
             })
            tx.execute(sql);
        tx.execute(
            "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, FOTO, EMPRESA) "
            "VALUES (1, '1', 'Ana Martín', 'Preventa', ?, 1)",
            {kFoto});
    }
};

using test::engineParamName;

TEST_P(Masters, TheFirstLoadCopiesWhatTheAgentNeedsAndASecondWritesNothing) {
    // Another company's agent already in the exchange database, with an old name.
    h.db.exec(
        "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
        "VALUES (4, '11', 'Nombre antiguo', 'Preventa', 2)");
    EXPECT_EQ(h.load(), kFirstLoad);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});

    auto empresas = h.db.rows(
        "SELECT IDEMPRESAS, CODIGO, NOMBRE, MONEDAEMPRESA_ID, MONEDAEMPRESA_CODIGO, "
        "MONEDAEMPRESA_NOMBRE FROM EMPRESAS ORDER BY IDEMPRESAS");
    ASSERT_EQ(empresas.size(), 2u);  // the company without a code is skipped
    EXPECT_EQ(empresas[1].values, (std::vector<Value>{2, "2", "Hostelería Sur", 2, "USD", "Dólar"}));
    // Pre-sale agents of the session's company only; the other company's row is left alone.
    EXPECT_EQ(h.codes("AGENTESVENTA"), (std::vector<std::string>{"1", "11", "2"}));
    EXPECT_EQ(h.db.scalar("SELECT NOMBRE FROM AGENTESVENTA WHERE CODIGO = '11'").asText(), "Nombre antiguo");
    EXPECT_EQ(h.db.scalar("SELECT FOTO FROM AGENTESVENTA WHERE CODIGO = '1'"), Value(kFoto));
    // The pre-sale routes of slots 1 and 7; the missing route and the delivery route load nothing.
    EXPECT_EQ(h.codes("RUTAS"), (std::vector<std::string>{"P1", "P7"}));
    EXPECT_EQ(h.codes("ALMACENES"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(h.codes("TARIFAS"), (std::vector<std::string>{"1", "2"}));
    auto series = h.db.rows("SELECT CODIGO, CONTADOR, DOCUMENTOINTERNO FROM SERIESDOCUMENTOS ORDER BY CODIGO");
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].values, (std::vector<Value>{"A", 17, 0}));
    EXPECT_EQ(series[1].values, (std::vector<Value>{"I", 0, 1}));

    EXPECT_EQ(h.load(), kNothing);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(h.codes("EMPRESAS"), (std::vector<std::string>{"1", "2"}));
}

// Blanks count on SQLite only.
TEST_P(Masters, ANameThatDiffersOnlyInBlanksIsRewrittenOnSqliteOnly) {
    // The exchange rows are changed behind the loader's back: only a whole read sees them.
    h.state.lectura.alwaysWhole = true;
    h.load();
    h.db.exec("UPDATE AGENTESVENTA SET NOMBRE = 'Luis  Gómez ' WHERE CODIGO = '2'");
    h.db.exec("UPDATE TARIFAS SET NOMBRE = 'Tarifa  general' WHERE CODIGO = '1'");
    auto counts = h.load();
    EXPECT_EQ(counts["Agentes"], firebird() ? 0 : 1);
    EXPECT_EQ(counts["Tarifas"], firebird() ? 0 : 1);
    EXPECT_EQ(h.db.scalar("SELECT NOMBRE FROM AGENTESVENTA WHERE CODIGO = '2'").asText(),
              firebird() ? "Luis  Gómez " : "Luis Gómez");
}

// A row that fails is logged in its table's form and the others load.
TEST_P(Masters, AFailingRowIsLoggedAndTheOthersLoad) {
    // Id 2 is taken in the exchange database by a company of another code.
    h.db.exec("INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE) VALUES (2, 'X', 'Ocupa el id 2')");
    if (firebird())
        h.db.exec("ALTER TABLE TARIFAS ADD CONSTRAINT CK_PRUEBA CHECK (CODIGO <> '2')");
    else
        h.db.exec(
            "CREATE TRIGGER PRUEBA BEFORE INSERT ON TARIFAS WHEN NEW.CODIGO = '2' "
            "BEGIN SELECT RAISE(ABORT, 'tarifa 2 rechazada'); END");
    auto counts = h.load();
    EXPECT_EQ(counts["Empresas"], 1);
    EXPECT_EQ(counts["Tarifas"], 1);
    EXPECT_EQ(counts["Agentes"], 2);
    EXPECT_EQ(h.codes("EMPRESAS"), (std::vector<std::string>{"1", "X"}));
    EXPECT_EQ(h.codes("TARIFAS"), (std::vector<std::string>{"1"}));
    auto logs = h.ports.callsOf("log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].arguments[0], "Error Cargando EMPRESAS: ");
    EXPECT_FALSE(logs[0].arguments[1].empty());
    // Date and time, the text, the message; no description.
    const std::string& title = logs[1].arguments[0];
    auto at = title.find("   Error dsTarifas.DataSet.Post ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at, ports::logTimeText(std::chrono::system_clock::now()).size());
    EXPECT_GT(title.size(), at + 32);
    EXPECT_EQ(logs[1].arguments[1], "");
}

// An ERP series without DOCUMENTOINTERNO: the new row takes the Firebird column's default
// (NOT NULL there), and later loads still carry the counter instead of failing on the null
// for ever. Where the column takes a null (SQLite's), the ERP's null is copied as any value,
// from the first load on.
TEST_P(Masters, ANullFromTheErpNeverFreezesANotNullColumnWithADefault) {
    auto erp = [](const std::string& sql) {
        auto tx = erp_->conn().begin();
        tx->execute(sql);
        tx->commit();
    };
    erp("INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, EMPRESA, PEDIDOVENTASN, ALBARANVENTA, "
        "DOCUMENTOINTERNO) VALUES (4, 'N', 'Sin tipo', 1, 1, 5, NULL)");
    struct Cleanup {
        std::function<void()> f;
        ~Cleanup() { f(); }
    } cleanup{[&] { erp("DELETE FROM SERIESDOCUMENTOS WHERE IDSERIESDOCUMENTOS = 4"); }};

    h.load();
    const std::string row = "SELECT CONTADOR, DOCUMENTOINTERNO FROM SERIESDOCUMENTOS WHERE CODIGO = 'N'";
    EXPECT_EQ(h.db.rows(row).at(0).values, (std::vector<Value>{5, firebird() ? Value(0) : Value()}));
    EXPECT_EQ(h.load()["SeriesDocumentos"], 0);
    erp("UPDATE SERIESDOCUMENTOS SET ALBARANVENTA = 6 WHERE IDSERIESDOCUMENTOS = 4");
    EXPECT_EQ(h.load()["SeriesDocumentos"], 1);
    EXPECT_EQ(h.db.rows(row).at(0).values, (std::vector<Value>{6, firebird() ? Value(0) : Value()}));
    EXPECT_EQ(h.load()["SeriesDocumentos"], 0);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Masters, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

class MastersFirebird : public Masters {};
class MastersSqlite : public Masters {};

// ACTUALIZARSN follows MarcarCambiosSN; a full update empties the tables, switches it on
// and writes every row again.
TEST_P(MastersFirebird, MarksFollowTheSwitchAndAFullUpdateRewritesEverything) {
    h.db.exec("INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, ACTUALIZARSN) VALUES (9, '9', 'Ya no está', 1)");
    h.load();
    EXPECT_FALSE(h.state.MarcarCambiosSN);
    for (const auto& t : kTables)
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM " + t + " WHERE ACTUALIZARSN <> 0 AND CODIGO <> '9'").asInt(), 0)
            << t;
    // A company gone from the ERP stays until a full update.
    EXPECT_EQ(h.codes("EMPRESAS"), (std::vector<std::string>{"1", "2", "9"}));

    EXPECT_EQ(h.load(true), kFirstLoad);
    EXPECT_TRUE(h.state.MarcarCambiosSN);
    EXPECT_EQ(h.codes("EMPRESAS"), (std::vector<std::string>{"1", "2"}));
    for (const auto& t : kTables)
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM " + t + " WHERE ACTUALIZARSN <> 1").asInt(), 0) << t;
    // The other company's agent went with the emptying.
    EXPECT_EQ(h.codes("AGENTESVENTA"), (std::vector<std::string>{"1", "2"}));
}

// CONFIGURACION: written only after a full update, in place.
TEST_P(MastersSqlite, ConfiguracionIsWrittenAfterAFullUpdateInPlace) {
    h.load();
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CONFIGURACION").asInt(), 0);
    h.db.exec("INSERT INTO CONFIGURACION (IDCONFIGURACION, PLANTILLA_PEDIDO, USUARIO) VALUES (5, 3, 'otro')");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(h.load(true), kFirstLoad);
        EXPECT_FALSE(h.state.MarcarCambiosSN);
    }
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    auto rows = h.db.rows(
        "SELECT IDCONFIGURACION, PLANTILLA_PEDIDO, USUARIO, CLAVE, SERVIDOR_IP, SERVIDOR_PUERTO, SERVIDOR_RUTA_BD, "
        "EMPRESA_ID, EMPRESA_CODIGO, EMPRESA_NOMBRE, MONEDAEMPRESA_ID, MONEDAEMPRESA_CODIGO, MONEDAEMPRESA_NOMBRE, "
        "DIVISA_ID, DIVISA_CODIGO, DIVISA_NOMBRE, AGENTE_ID, AGENTE_CODIGO, AGENTE_NOMBRE, ALMACEN_ID, "
        "ALMACEN_CODIGO, ALMACEN_NOMBRE FROM CONFIGURACION");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values, (std::vector<Value>{5,
                                                  3,
                                                  "SYSDBA",
                                                  "clave tecleada",
                                                  loaders::MasterDataLoader::ObtenerIPLocal(),
                                                  "3050",
                                                  "/srv/vendalta/1/BDVendalta_PC.FDB",
                                                  1,
                                                  "1",
                                                  "Distribuciones Peñalara",
                                                  1,
                                                  "EUR",
                                                  "Euro",
                                                  1,
                                                  "EUR",
                                                  "Euro",
                                                  1,
                                                  "1",
                                                  "Ana Martín",
                                                  1,
                                                  "1",
                                                  "Almacén central"}));
}

// A commit that fails saves nothing and says so: the caller must not report counts as done.
TEST_P(MastersSqlite, AFailedFinalCommitReachesTheCallerWithNothingSaved) {
    // A reader holding its snapshot keeps the writer from committing (no busy timeout).
    auto reader = db::SqliteConnection::open(h.db.path());
    auto read = reader->begin();
    read->scalar("SELECT COUNT(*) FROM EMPRESAS");
    EXPECT_THROW(h.load(), std::exception);
    read->rollback();
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM EMPRESAS").asInt(), 0);
    EXPECT_EQ(h.load(), kFirstLoad);
}

// Without a network interface the tablet would be told to reach 127.0.0.1: it is logged.
TEST_P(MastersSqlite, ALoopbackAddressForTheTabletIsLogged) {
    static_cast<loaders::MasterDataLoader&>(*h.maestros).setHostAddressSource([] { return "127.0.0.1"; });
    h.load(true);
    EXPECT_EQ(h.db.scalar("SELECT SERVIDOR_IP FROM CONFIGURACION").asText(), "127.0.0.1");
    auto logs = h.ports.callsOf("log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].arguments[0], "CONFIGURACION");
    EXPECT_NE(logs[0].arguments[1].find("127.0.0.1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Firebird, MastersFirebird, ::testing::Values(db::Engine::Firebird), engineParamName);
INSTANTIATE_TEST_SUITE_P(Sqlite, MastersSqlite, ::testing::Values(db::Engine::Sqlite), engineParamName);

}  // namespace
