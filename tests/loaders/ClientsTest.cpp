// The client load against a scratch ERP built from the stand-in's schema and real exchange
// databases of both engines: which clients of a route slot arrive, their satellite tables,
// and what a second load or a full update does.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "LoaderHarness.h"
#include "LoaderSuite.h"
#include "loaders/clients/DatosClientes.h"

using namespace v5;
using db::Timestamp;
using db::Value;

namespace {

constexpr long long kPreventa = 10, kReparto = 20;

// The route P1 (pre-sale) visits 101 on Monday, 102 on Wednesday, 103 on Monday and
// Wednesday and "10 7" on Friday; 105 is blocked and 106 has a tariff the ERP lacks. The
// delivery route R1 has 104 and 102 (at the same position as on P1).
const std::vector<std::string> kErp = {
    "INSERT INTO GRUPOSEMPRESAS (IDGRUPOSEMPRESAS, CODIGO, NOMBRE) VALUES (1, '1', 'Grupo Peñalara')",
    "INSERT INTO MONEDAS (IDMONEDAS, CODIGO, NOMBRE) VALUES (2, 'EUR', 'Euro')",
    "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (1, '1', 'Tarifa general', 1)",
    "INSERT INTO CARTERAS (IDCARTERAS, CODIGO, NOMBRE) VALUES (1, '1', 'Cartera general')",
    "INSERT INTO FORMASPAGO (IDFORMASPAGO, CODIGO, NOMBRE, CARTERA) VALUES (1, '1', 'Contado', 1)",
    "INSERT INTO REGIMENESIVA (IDREGIMENESIVA, CODIGO, NOMBRE, APLICARRECARGOSN) VALUES (1, '1', 'General', 0)",
    "INSERT INTO ZONAS (IDZONAS, CODIGO, NOMBRE) VALUES (1, '1', 'Segovia')",
    "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (10, 'P1', 'Preventa Segovia', 'P')",
    "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (20, 'R1', 'Reparto Segovia', 'R')",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, ZONA, RUTA, BLOQUEADO_SN, DESCUENTO1) VALUES (1, '101', 'Bar Alfa', 1, 1, 1, 1, 1, 2, 1, 10, 0, 2.5)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, RUTA, BLOQUEADO_SN) VALUES (2, '102', 'Mesón Beta', 1, 1, 1, 1, 1, 2, 10, 0)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (3, '103', 'Café Gamma', 1, 1, 1, 1, 1, 2, 0)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (4, '104', 'Tienda Delta', 1, 1, 1, 1, 1, 2, 0)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (5, '105', 'Bar Cerrado', 1, 1, 1, 1, 1, 2, 1)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (6, '106', 'Sin Tarifa', 99, 1, 1, 1, 1, 2, 0)",
    "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, REGIMENIVA, "
    "MONEDA, BLOQUEADO_SN) VALUES (7, '10 7', 'Con Blancos', 1, 1, 1, 1, 1, 2, 0)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, LUNES) VALUES (1, 1, 10, 1, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, MIERCOLES) VALUES (2, 2, 10, 2, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, LUNES, MIERCOLES) VALUES (3, 3, 10, 3, 1, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, VIERNES) VALUES (4, 7, 10, 4, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, LUNES) VALUES (5, 5, 10, 5, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, LUNES) VALUES (6, 6, 10, 6, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, JUEVES) VALUES (7, 4, 20, 1, 1)",
    "INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, JUEVES) VALUES (8, 2, 20, 2, 1)",
    // Bar Alfa: three contacts, three addresses, two notes (and one that is not a client's),
    // a competition survey and two articles bought in May; Mesón Beta a contact.
    "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, EMAIL1, PRINCIPAL) "
    "VALUES (11, 1, 'Ana Sanz', 'ana@alfa.es', 1)",
    "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, CARGO, PRINCIPAL) "
    "VALUES (12, 1, 'Luis Gil', 'Encargado', 0)",
    "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, PRINCIPAL) VALUES (13, 1, 'Eva Mora', 0)",
    "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, PRINCIPAL) VALUES (14, 2, 'Pedro Beta', 1)",
    "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, PRINCIPAL) VALUES (51, 5, 'Cerrado', 1)",
    "INSERT INTO DIRECCIONESENVIO (IDDIRECCIONESENVIO, CLIENTE, NOMBRE, DIRECCION, PRINCIPALSN) "
    "VALUES (21, 1, 'Bar Alfa', 'Calle Real 1', 1)",
    "INSERT INTO DIRECCIONESENVIO (IDDIRECCIONESENVIO, CLIENTE, NOMBRE, DIRECCION) "
    "VALUES (22, 1, 'Bar Alfa - terraza', 'Plaza Mayor 3')",
    "INSERT INTO DIRECCIONESENVIO (IDDIRECCIONESENVIO, CLIENTE, NOMBRE, DIRECCION) "
    "VALUES (23, 1, 'Bar Alfa - almacén', 'Polígono 7')",
    "INSERT INTO AGENDA_NOTAS (IDNOTA, ID, TIPO_ID, ESTADO, REFERENCIANOTA, TEXTO_TAREA, FECHAINICIO) "
    "VALUES (31, 1, 'CL', 'P', 'Visita', 'Llevar la carta de vinos', '2024-06-03 10:00')",
    "INSERT INTO AGENDA_NOTAS (IDNOTA, ID, TIPO_ID, ESTADO, REFERENCIANOTA, FECHAINICIO) "
    "VALUES (32, 1, 'CL', 'C', 'Cobro', '2024-06-01 09:00')",
    "INSERT INTO AGENDA_NOTAS (IDNOTA, ID, TIPO_ID, ESTADO, REFERENCIANOTA) VALUES (33, 1, 'PR', 'P', 'Proveedor')",
    "INSERT INTO CLIENTES_COMPETENCIA (IDCLIENTES_COMPETENCIA, CLIENTE, LOCAL_TIPO, CERV_MARCA_BARRIL) "
    "VALUES (41, 1, 'Bar', 'Mahou')",
    "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (100, 'A100', 'Cerveza tercio', 1)",
    "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (101, 'A101', 'Agua litro', 1)",
    "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, EMPRESA, SERIEDOCUMENTO, "
    "CLIENTE) VALUES (61, 1, '2024-05-10 09:00', 'Bar Alfa', 1, 1, 1)",
    "INSERT INTO LINEASALBARANVENTA (IDLINEASALBARANVENTA, ALBARANVENTA, ARTICULO, CANTIDADSTOCK1, CANTIDADCAJAS, "
    "PRECIO) VALUES (71, 61, 100, 24, 1, 0.9)",
    "INSERT INTO LINEASALBARANVENTA (IDLINEASALBARANVENTA, ALBARANVENTA, ARTICULO, CANTIDADSTOCK1, PRECIO) "
    "VALUES (72, 61, 101, 6, 0.4)",
};

// A signed-in session on the scratch ERP and the client loader of one engine over an
// exchange database.
class Harness : public test::LoaderHarness {
public:
    Harness(db::Engine engine, const std::string& erpFile) : LoaderHarness(engine, erpFile) {
        if (engine == db::Engine::Firebird)
            clientes = std::make_unique<loaders::TDatosClientes>(ctx);
        else
            clientes = std::make_unique<loaders::TDatosClientesSQLite>(ctx);
    }

    // Rows written per data set.
    std::map<std::string, std::size_t> load(loaders::CargaRuta ruta, bool full = false) {
        std::map<std::string, std::size_t> written;
        for (const auto& [name, r] : results(ruta, full)) written[name] = r.written;
        return written;
    }
    // Every data set with everything it did.
    std::map<std::string, loaders::MergeResult> results(loaders::CargaRuta ruta, bool full = false) {
        state.ActualizarTodoSN = full;
        ports.clearCalls();
        std::map<std::string, loaders::MergeResult> out;
        for (auto& r :
             clientes->cargar(db.path(), ruta, loaders::Selection::all(loaders::ClientLoader::catalogue()), ports))
            out[r.name] = r.merge;
        return out;
    }
    std::set<std::string> codes() { return texts("SELECT CODIGO FROM CLIENTES"); }

    std::unique_ptr<loaders::ClientLoader> clientes;
};

// A route slot and the consumption period of May 2024.
loaders::CargaRuta slot(long long preventa, long long reparto = 0, int tipo = 0, int dia = 8) {
    return {.Dia = dia,
            .IdRutaP = preventa,
            .IdRutaR = reparto,
            .TipoCargaCliente = tipo,
            .FechaInicioConsumo = Timestamp{2024, 5, 1},
            .FechaFinConsumo = Timestamp{2024, 5, 31}};
}

using Codes = std::set<std::string>;
const Codes kRutaP1 = {"101", "102", "103", "10 7"};

class Clients : public test::LoaderSuite<Clients, Harness> {
public:
    static void fillErp(db::Transaction& tx) {
        for (const auto& sql : kErp) tx.execute(sql);
    }
};

using test::engineParamName;

struct SlotCase {
    const char* what;
    long long preventa, reparto;
    int tipo;
    Codes codes;
};

TEST_P(Clients, TheSlotsLoadTypeAndDeliveryRouteChooseTheClients) {
    const std::vector<SlotCase> cases = {
        {"pre-sale alone, type 0", kPreventa, 0, 0, kRutaP1},
        {"pre-sale alone, type 1", kPreventa, 0, 1, kRutaP1},
        {"pre-sale then delivery", kPreventa, kReparto, 0, {"101", "102", "103", "10 7", "104"}},
        {"pre-sale clients on the delivery route", kPreventa, kReparto, 1, {"102"}},
        {"delivery alone, type 0", 0, kReparto, 0, {"102", "104"}},
        {"delivery alone, type 1", 0, kReparto, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.load(slot(c.preventa, c.reparto, c.tipo), true);
        EXPECT_EQ(h.codes(), c.codes);
        // The satellites follow the clients: a client left out gets none.
        EXPECT_EQ(h.texts("SELECT CLIENTE_CODIGO FROM CLIENTES_RUTAS"), c.codes);
        EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    }
}

TEST_P(Clients, AClientOnBothRoutesIsProcessedTwiceAndWrittenOnce) {
    auto written = h.load(slot(kPreventa, kReparto, 0));
    // 102 differs on the delivery route only in its route columns: not written again.
    EXPECT_EQ(written["clients"], 5u);
    EXPECT_EQ(h.clientes->contadores.Reg_Act_Clientes, 5);
    auto rows = h.db.rows("SELECT RUTA_ID, RUTA_CODIGO, POSICION FROM CLIENTES WHERE CODIGO = '102'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values, (std::vector<Value>{10, "P1", 2}));
    // Its visit days on both routes; its contact, found again by the delivery pass, once.
    EXPECT_EQ(h.texts("SELECT RUTA_CODIGO FROM CLIENTES_RUTAS WHERE CLIENTE_ID = 2"), (Codes{"P1", "R1"}));
    EXPECT_EQ(written["contacts"], 4u);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_CONTACTOS WHERE CLIENTE_ID = 2").asInt(), 1);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
}

// A client at another position on the delivery route keeps its pre-sale row (each route's
// position is in CLIENTES_RUTAS): the delivery pass does not rewrite it at every load.
TEST_P(Clients, AClientAtAnotherPositionOnTheDeliveryRouteIsWrittenOnce) {
    test::ErpChange moved(*erp_, {"UPDATE CLIENTESRUTAS SET POSICION = 5 WHERE IDCLIENTESRUTAS = 8"},
                          {"UPDATE CLIENTESRUTAS SET POSICION = 2 WHERE IDCLIENTESRUTAS = 8"});
    EXPECT_EQ(h.load(slot(kPreventa, kReparto, 0))["clients"], 5u);
    EXPECT_TRUE(loaders::sameValue(h.db.scalar("SELECT POSICION FROM CLIENTES WHERE CODIGO = '102'"), Value(2)));
    EXPECT_EQ(h.load(slot(kPreventa, kReparto, 0))["clients"], 0u);
    auto positions =
        h.db.rows("SELECT RUTA_CODIGO, POSICION FROM CLIENTES_RUTAS WHERE CLIENTE_ID = 2 ORDER BY RUTA_CODIGO");
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_TRUE(loaders::sameValue(positions[0][1], Value(2)));
    EXPECT_TRUE(loaders::sameValue(positions[1][1], Value(5)));
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
}

// A discount of 0 in the exchange database that the ERP has set since is written.
TEST_P(Clients, ADiscountSetInTheErpReplacesA0) {
    // The exchange row changes behind the loader's back: only a whole read sees it.
    h.state.lectura.alwaysWhole = true;
    h.load(slot(kPreventa));
    h.db.exec("UPDATE CLIENTES SET DESCUENTO1 = 0 WHERE CODIGO = '101'");
    EXPECT_EQ(h.load(slot(kPreventa))["clients"], 1u);
    EXPECT_DOUBLE_EQ(h.db.scalar("SELECT DESCUENTO1 FROM CLIENTES WHERE CODIGO = '101'").asDouble(), 2.5);
}

TEST_P(Clients, TheDayNumberPicksTheClientsVisitedThatDay) {
    const std::vector<std::pair<int, Codes>> cases = {
        {1, {"101", "103"}}, {3, {"102", "103"}}, {5, {"10 7"}}, {7, {}}, {8, kRutaP1}, {0, kRutaP1},
    };
    for (const auto& [dia, codes] : cases) {
        SCOPED_TRACE("day " + std::to_string(dia));
        h.load(slot(kPreventa, 0, 0, dia), true);
        EXPECT_EQ(h.codes(), codes);
    }
}

// Blocked clients and those whose tariff is missing in the ERP never arrive, nor do their
// contacts.
TEST_P(Clients, ClientsThatTheListLeavesOutGetNothing) {
    h.load(slot(kPreventa));
    EXPECT_EQ(h.codes(), kRutaP1);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_CONTACTOS WHERE CLIENTE_ID IN (5, 6)").asInt(), 0);
}

TEST_P(Clients, AClientRowCarriesItsJoinsRouteAndNextDeliveryDate) {
    const Timestamp before = Timestamp::now();
    h.load(slot(kPreventa));
    const Timestamp after = Timestamp::now();
    auto r = h.db.rows(
        "SELECT IDCLIENTES, NOMBRE, TARIFA_CODIGO, MONEDA_CODIGO, ZONA_NOMBRE, RUTA_ID, RUTA_CODIGO, POSICION, "
        "COPIASPEDIDO, DESCUENTO1, PRECIOSIVAINCLUIDOSN, FECHA_ENTREGA FROM CLIENTES WHERE CODIGO = '101'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::vector<Value>(r[0].values.begin(), r[0].values.end() - 1),
              (std::vector<Value>{1, "Bar Alfa", "1", "EUR", "Segovia", 10, "P1", 1, 1, 2.5, 0}));
    // Visited on Mondays: the next Monday after today.
    loaders::DiasVisita lunes{true};
    Timestamp fecha = r[0].values.back().asTimestamp().dateOnly();
    EXPECT_TRUE(fecha == loaders::ProximaFechaEntrega(lunes, before).dateOnly() ||
                fecha == loaders::ProximaFechaEntrega(lunes, after).dateOnly())
        << fecha.toString();
}

TEST_P(Clients, SatellitesArriveOneRowEachAndASecondLoadWritesNone) {
    auto first = h.load(slot(kPreventa));
    EXPECT_EQ(first, (std::map<std::string, std::size_t>{{"clients", 4},
                                                         {"competition", 1},
                                                         {"consumptions", 2},
                                                         {"contacts", 4},
                                                         {"addresses", 3},
                                                         {"notes", 2},
                                                         {"routes", 4},
                                                         // this ERP has none of these
                                                         {"promotions", 0},
                                                         {"special-prices", 0},
                                                         {"family-prices", 0},
                                                         {"history", 0}}));
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    const std::string email = firebird() ? "EMAIL1" : "EMAIL";
    auto contactos = h.db.rows("SELECT IDCLIENTES_CONTACTOS, NOMBRE, " + email +
                               ", CLIENTE_CODIGO FROM CLIENTES_CONTACTOS ORDER BY 1");
    ASSERT_EQ(contactos.size(), 4u);
    EXPECT_EQ(contactos[0].values, (std::vector<Value>{11, "Ana Sanz", "ana@alfa.es", "101"}));
    EXPECT_EQ(h.texts("SELECT DIRECCION FROM CLIENTES_DIRECCIONESENVIO WHERE CLIENTE_ID = 1"),
              (Codes{"Calle Real 1", "Plaza Mayor 3", "Polígono 7"}));
    EXPECT_EQ(h.texts("SELECT IDDIRECCIONESENVIO FROM CLIENTES_DIRECCIONESENVIO"), (Codes{"21", "22", "23"}));
    EXPECT_EQ(h.texts("SELECT TEXTO_TAREA FROM CLIENTES_NOTAS WHERE IDCLIENTES_NOTAS = 31"),
              (Codes{"Llevar la carta de vinos"}));
    EXPECT_EQ(h.texts("SELECT CERV_MARCA_BARRIL FROM CLIENTES_COMPETENCIA WHERE CLIENTE_ID = 1"), (Codes{"Mahou"}));
    auto consumos = h.db.rows(
        "SELECT ARTICULO_ID, ARTICULO_CODIGO, CANTIDAD1, CAJAS, PRECIO, CLIENTE_NOMBRE, IDCLIENTES_CONSUMOS "
        "FROM CLIENTES_CONSUMOS ORDER BY ARTICULO_ID");
    ASSERT_EQ(consumos.size(), 2u);
    EXPECT_EQ(std::vector<Value>(consumos[0].values.begin(), consumos[0].values.end() - 1),
              (std::vector<Value>{100, "A100", 24.0, 1.0, 0.9, "Bar Alfa"}));
    EXPECT_GT(consumos[0][6].asInt(), 0) << "numbered by the exchange database";
    EXPECT_EQ(h.clientes->contadores.Reg_Act_Consumos, 2);

    auto second = h.load(slot(kPreventa));
    for (const auto& [name, written] : second) EXPECT_EQ(written, 0u) << name;
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_CONTACTOS").asInt(), 4);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_DIRECCIONESENVIO").asInt(), 3);
    EXPECT_EQ(h.clientes->contadores.Reg_Act_Clientes, 4);
}

// Existing rows keep their place: an address the old loader left under the client alone
// is found again by its id, and a changed contact is rewritten in place.
TEST_P(Clients, ExistingSatelliteRowsAreMatchedByTheirIds) {
    h.db.exec(
        "INSERT INTO CLIENTES_DIRECCIONESENVIO (IDDIRECCIONESENVIO, CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE, "
        "NOMBRE, DIRECCION) VALUES (23, 1, '101', 'Bar Alfa', 'Bar Alfa - almacén', 'Dirección antigua')");
    auto written = h.load(slot(kPreventa));
    EXPECT_EQ(written["addresses"], 3u);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_DIRECCIONESENVIO").asInt(), 3);
    EXPECT_EQ(h.db.scalar("SELECT DIRECCION FROM CLIENTES_DIRECCIONESENVIO WHERE IDDIRECCIONESENVIO = 23").asText(),
              "Polígono 7");
}

TEST_P(Clients, AFullUpdateKeepsTheClientsCreatedOnTheTablet) {
    h.db.exec(
        "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, CLIENTE_NUEVO_SN) VALUES (900, 'T900', 'Nuevo en ruta', 1)");
    h.db.exec(
        "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, CLIENTE_NUEVO_SN) VALUES (901, 'X1', 'Dado de baja', 0)");
    h.db.exec("INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE) VALUES (902, 'X2', 'Sin marca')");
    h.db.exec(
        "INSERT INTO CLIENTES_CONTACTOS (IDCLIENTES_CONTACTOS, CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE, NOMBRE) "
        "VALUES (99, 901, 'X1', 'Dado de baja', 'Antiguo')");
    h.load(slot(kPreventa), true);
    Codes expected = kRutaP1;
    expected.insert("T900");
    EXPECT_EQ(h.codes(), expected);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_CONTACTOS WHERE CLIENTE_ID = 901").asInt(), 0);
    if (firebird()) {
        // A full update marks everything for the tablet.
        EXPECT_EQ(h.db.scalar("SELECT MIN(ACTUALIZARSN) FROM CLIENTES WHERE CODIGO <> 'T900'").asInt(), 1);
    }
}

// A client entered on the tablet under an ERP client's code waits for the import, which
// sends its data to that ERP client: no load may overwrite it or add the ERP's row beside it.
TEST_P(Clients, AClientCreatedOnTheTabletUnderAnErpCodeWaitsForTheImport) {
    // The exchange rows are emptied and the import stood in for behind the loader's back.
    h.state.lectura.alwaysWhole = true;
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full update" : "update");
        h.db.exec("DELETE FROM CLIENTES");
        h.db.exec(
            "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TELEFONO1, CLIENTE_NUEVO_SN) "
            "VALUES (-5, '102', 'Bar Beta nuevo', '600111222', 1)");
        auto written = h.load(slot(kPreventa), full);
        EXPECT_EQ(written["clients"], 3u);
        auto rows =
            h.db.rows("SELECT IDCLIENTES, NOMBRE, TELEFONO1, CLIENTE_NUEVO_SN FROM CLIENTES WHERE CODIGO = '102'");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values, (std::vector<Value>{-5, "Bar Beta nuevo", "600111222", 1}));
        // Its contacts and visits still come under the ERP client's id.
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES_RUTAS WHERE CLIENTE_ID = 2").asInt(), 1);
        // Once imported, the next load brings the ERP's data back.
        h.db.exec("UPDATE CLIENTES SET CLIENTE_NUEVO_SN = 0 WHERE CODIGO = '102'");
        h.load(slot(kPreventa));
        EXPECT_EQ(h.db.rows("SELECT IDCLIENTES, NOMBRE FROM CLIENTES WHERE CODIGO = '102'").at(0).values[0], Value(2));
        EXPECT_EQ(h.codes(), kRutaP1);
        EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    }
}

TEST_P(Clients, ASatelliteRowTheExchangeDatabaseRejectsIsLoggedAndTheOthersLoad) {
    if (firebird())
        h.db.exec("ALTER TABLE CLIENTES_CONTACTOS ADD CONSTRAINT CHK_PRUEBA CHECK (IDCLIENTES_CONTACTOS <> 12)");
    else
        h.db.exec(
            "CREATE TRIGGER RECHAZO BEFORE INSERT ON CLIENTES_CONTACTOS WHEN NEW.IDCLIENTES_CONTACTOS = 12 "
            "BEGIN SELECT RAISE(ABORT, 'contacto rechazado'); END");
    auto written = h.load(slot(kPreventa));
    EXPECT_EQ(written["contacts"], 3u);
    EXPECT_EQ(h.texts("SELECT IDCLIENTES_CONTACTOS FROM CLIENTES_CONTACTOS"), (Codes{"11", "13", "14"}));
    auto lines = h.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("   Error dsContactosClientes.DataSet.Post ->"), std::string::npos) << lines[0];
    // Everything else of the client arrived.
    EXPECT_EQ(written["addresses"], 3u);
    EXPECT_EQ(written["clients"], 4u);
}

// Firebird finds "10 7" again as the row holding "107"; SQLite compares codes exactly.
TEST_P(Clients, ACodeIsFoundAgainWithoutItsBlanksOnFirebirdOnly) {
    h.db.exec("INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE) VALUES (70, '107', 'Con Blancos')");
    h.load(slot(kPreventa));
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'Con Blancos'").asInt(), firebird() ? 1 : 2);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
}

TEST_P(Clients, WithoutMarkingOnlyTheAgendaNotesAreMarked) {
    if (!firebird()) GTEST_SKIP() << "SQLite files have no mark";
    h.state.MarcarCambiosSN = false;
    h.load(slot(kPreventa));
    EXPECT_EQ(h.db.scalar("SELECT MAX(ACTUALIZARSN) FROM CLIENTES").asInt(), 0);
    EXPECT_EQ(h.db.scalar("SELECT MAX(ACTUALIZARSN) FROM CLIENTES_CONTACTOS").asInt(), 0);
    EXPECT_EQ(h.db.scalar("SELECT MIN(ACTUALIZARSN) FROM CLIENTES_NOTAS").asInt(), 1);
}

TEST_P(Clients, EveryUsedSlotLoadsInOrderAndOnlyTheFirstEmptiesTheTables) {
    h.agente.rutas[1] = {.IdRutaPreventa = static_cast<int>(kPreventa)};
    h.agente.rutas[4] = {.IdRutaReparto = static_cast<int>(kReparto)};
    h.db.exec("INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE) VALUES (901, 'X1', 'Dado de baja')");
    h.state.ActualizarTodoSN = true;
    auto results = h.clientes->cargarRutas(
        h.db.path(), 8, 5, {.FechaInicial = Timestamp{2024, 5, 1}, .FechaFinal = Timestamp{2024, 5, 31}},
        loaders::Selection::all(loaders::ClientLoader::catalogue()), h.ports);
    EXPECT_FALSE(h.state.ActualizarTodoSN);
    Codes expected = kRutaP1;
    expected.insert("104");
    EXPECT_EQ(h.codes(), expected);
    EXPECT_EQ(h.clientes->contadores.Reg_Act_Clientes, 5);
    std::map<std::string, std::string> shown;
    for (const auto& c : h.ports.callsOf("counters")) shown[c.arguments[0]] = c.arguments[1];
    EXPECT_EQ(shown["Clientes"], "5");
    EXPECT_EQ(shown["Consumos"], "2");
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Clients, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

// Reloads that read only what changed in the ERP, against reloads that read everything: the
// same ERP, and the exchange rows of both compared row for row, marks included.
class ClientChanges : public test::LoaderSuite<ClientChanges, Harness> {
public:
    // Tienda Delta (on the delivery route only) has a contact written with the rest.
    static void fillErp(db::Transaction& tx) {
        Clients::fillErp(tx);
        tx.execute(
            "INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, PRINCIPAL) VALUES (16, 4, 'Delta', 1)");
    }
    static void erpExec(const std::string& sql) {
        auto tx = erp_->conn().begin();
        tx->execute(sql);
        tx->commit();
    }
};

// The data sets read from the ERP by query, whose reads a reload by changes narrows.
const std::vector<std::string> kTracked = {"clients", "competition", "contacts", "addresses", "notes", "routes"};

// The exchange rows of the client tables, in a fixed order; the next delivery date, which
// carries the time of the load, left out.
std::map<std::string, std::vector<std::vector<Value>>> clientTables(test::ExchangeDb& db) {
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"CLIENTES", "CODIGO"},
        {"CLIENTES_COMPETENCIA", "CLIENTE_ID"},
        {"CLIENTES_CONTACTOS", "CLIENTE_ID, IDCLIENTES_CONTACTOS"},
        {"CLIENTES_DIRECCIONESENVIO", "CLIENTE_ID, IDDIRECCIONESENVIO"},
        {"CLIENTES_NOTAS", "CLIENTE_ID, IDCLIENTES_NOTAS"},
        {"CLIENTES_RUTAS", "CLIENTE_ID, RUTA_ID"},
        {"CLIENTES_CONSUMOS", "CLIENTE_ID, ARTICULO_ID"}};
    std::map<std::string, std::vector<std::vector<Value>>> out;
    for (const auto& [table, order] : tables) {
        for (auto& r : db.rows("SELECT * FROM " + table + " ORDER BY " + order)) {
            std::vector<Value> values;
            for (std::size_t i = 0; i < r.size(); ++i) {
                const std::string& name = (*r.names)[i];
                if (name != "FECHA_ENTREGA" && name != "IDCLIENTES_CONSUMOS") values.push_back(r[i]);
            }
            out[table].push_back(std::move(values));
        }
    }
    return out;
}

TEST_P(ClientChanges, ASecondLoadWithNothingChangedReadsNoRowsAndWritesNothing) {
    h.state.lectura.clientsByChanges = true;
    const auto ruta = slot(kPreventa, kReparto);
    auto first = h.results(ruta);
    EXPECT_EQ(first["clients"].read.whole, 2u) << "both passes read everything the first time";
    EXPECT_EQ(first["clients"].read.rows, 6u);
    EXPECT_GT(first["contacts"].read.rows, 0u);

    auto again = h.results(ruta);
    for (const auto& [name, r] : again) EXPECT_EQ(r.written, 0u) << name;
    for (const auto& name : kTracked) {
        EXPECT_EQ(again[name].read.rows, 0u) << name;
        EXPECT_EQ(again[name].read.changes, 2u) << name << ": both passes by changes";
        EXPECT_EQ(again[name].read.whole, 0u) << name;
    }
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
}

struct ErpChange {
    const char* what;
    std::vector<std::string> sql;
    std::size_t clientsRead;  // client rows the reload by changes reads at least
    std::string check;        // a query of the exchange database that finds what arrived
};

// Each change reaches the exchange database read by changes exactly as a whole read brings it.
TEST_P(ClientChanges, EachChangeArrivesAsAWholeReadBringsIt) {
    h.state.lectura.clientsByChanges = true;
    Harness whole(GetParam(), erp_->file().string());
    whole.state.lectura.alwaysWhole = true;
    whole.state.lectura.clientsByChanges = true;  // tracked, so that its reads are counted
    const auto ruta = slot(kPreventa);
    h.results(ruta);
    whole.results(ruta);
    ASSERT_EQ(clientTables(h.db), clientTables(whole.db));

    const std::vector<ErpChange> cases = {
        {"a contact added to an unchanged client",
         {"INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, PRINCIPAL) VALUES (15, 3, 'Nuevo', 0)"},
         0,
         "SELECT NOMBRE FROM CLIENTES_CONTACTOS WHERE IDCLIENTES_CONTACTOS = 15"},
        {"a client moved onto the route, with a contact written long before",
         {"INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, MARTES) VALUES (9, 4, 10, 7, 1)"},
         1,
         "SELECT CLIENTE_CODIGO FROM CLIENTES_CONTACTOS WHERE IDCLIENTES_CONTACTOS = 16"},
        {"a client renamed",
         {"UPDATE CLIENTES SET NOMBRE = 'Bar Alfa y Omega' WHERE IDCLIENTES = 1"},
         1,
         "SELECT CODIGO FROM CLIENTES WHERE NOMBRE = 'Bar Alfa y Omega'"},
        {"the payment method joined into every client renamed",
         {"UPDATE FORMASPAGO SET NOMBRE = 'Contado riguroso' WHERE IDFORMASPAGO = 1"},
         5,
         "SELECT CODIGO FROM CLIENTES WHERE FORMAPAGO_NOMBRE = 'Contado riguroso'"},
        {"the zone of one client renamed",
         {"UPDATE ZONAS SET NOMBRE = 'Segovia capital' WHERE IDZONAS = 1"},
         1,
         "SELECT CODIGO FROM CLIENTES WHERE ZONA_NOMBRE = 'Segovia capital'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& sql : c.sql) erpExec(sql);
        auto changes = h.results(ruta);
        auto all = whole.results(ruta);
        EXPECT_EQ(changes["clients"].read.changes, 1u);
        // At least: a transaction open at the previous load brings its rows again.
        EXPECT_GE(changes["clients"].read.rows, c.clientsRead);
        EXPECT_EQ(all["clients"].read.whole, 1u);
        EXPECT_FALSE(h.texts(c.check).empty());
        EXPECT_EQ(clientTables(h.db), clientTables(whole.db));
        for (const auto& name : kTracked) EXPECT_EQ(changes[name].written, all[name].written) << name;
        EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, ClientChanges, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

struct NextDelivery {
    Timestamp ahora;
    std::vector<int> dias;  // 1 Monday to 7 Sunday
    long adelante;          // days ahead; 0: now itself
};

TEST(ProximaFechaEntrega, IsTheNextMarkedWeekdayAfterToday) {
    const Timestamp miercoles{2024, 6, 12, 17, 45, 10}, domingo{2024, 6, 16, 8, 0, 0}, sabado{2024, 6, 15, 12, 0, 0};
    const std::vector<NextDelivery> cases = {
        {miercoles, {3}, 7},     // today only: a week ahead
        {miercoles, {4}, 1},     // tomorrow
        {miercoles, {}, 0},      // nothing marked: now
        {miercoles, {1}, 5},     // past Sunday to Monday
        {miercoles, {2, 5}, 2},  // the first after today
        {domingo, {7}, 7},      {domingo, {1}, 1}, {sabado, {5}, 6}, {sabado, {7, 6}, 1},
    };
    for (const auto& c : cases) {
        loaders::DiasVisita dias{};
        for (int d : c.dias) dias[static_cast<std::size_t>(d - 1)] = true;
        Timestamp expected = Timestamp::fromModifiedJulianDay(c.ahora.modifiedJulianDay() + c.adelante);
        expected.hour = c.ahora.hour;
        expected.minute = c.ahora.minute;
        expected.second = c.ahora.second;
        EXPECT_EQ(loaders::ProximaFechaEntrega(dias, c.ahora), expected) << c.ahora.toString() << " +" << c.adelante;
    }
    EXPECT_EQ(loaders::diaSemana(miercoles), 3);
    EXPECT_EQ(loaders::diaSemana(domingo), 7);
}

}  // namespace
