// The per-client loads of prices, promotions and sales history against a scratch ERP built
// from the stand-in's schema and real exchange databases of both engines.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ClientErp.h"
#include "LoaderHarness.h"
#include "LoaderSuite.h"
#include "loaders/clients/DatosClientes.h"
#include "loaders/prices/PreciosCliente.h"
#include "loaders/promotions/Promociones.h"
#include "loaders/sales/History.h"

using namespace v5;
using db::Value;

namespace {

// Client ids in the ERP rows: 1 has special prices, family conditions and promotions, 2 has none
// of these, and 3 owns the delivery notes that the history tests read back as CLIENTE_ID = 3.
constexpr long long kConPrecios = 1, kSinPrecios = 2, kConAlbaranes = 3;

// A signed-in session on the scratch ERP over an exchange database of one engine, with
// the client loader's counters.
class Harness : public test::LoaderHarness {
public:
    // Both arguments go straight to LoaderHarness, which owns the exchange database `db`, the
    // loaders' context `ctx`, the ports and the log read by the tests.
    Harness(db::Engine engine, const std::string& erpFile) : LoaderHarness(engine, erpFile) {}

    // One load: both databases opened, the work done in the loaders' transaction, committed.
    void load(const std::function<void()>& work) {
        // The databases are opened again on every load with the harness database's own engine and
        // path. The work then runs between begin and commit on `ctx.exchange`, so each load that
        // returns normally is committed as one transaction.
        ctx.abrirBDs(db.engine(), db.path());
        ctx.exchange.begin();
        work();
        ctx.exchange.commit();
    }

    // The loaders get these counters when they are built, and the tests read them afterwards. They
    // add up across the loads of one test: two family loads writing 2 rows each leave
    // `Reg_Act_PreciosEspFamilias` at 4.
    long long Reg_Act_Promociones = 0, Reg_Act_PreciosEspArticulos = 0, Reg_Act_PreciosEspFamilias = 0,
              Reg_Act_HistoricoVentas = 0;
};

// A suite parameterised by engine. `h` is the Harness, and `engine()` and `firebird()` give the
// instance's engine.
class ClientExtras : public test::LoaderSuite<ClientExtras, Harness> {
public:
    // Runs each statement of `test::clientErpRows()` in order inside the transaction it is given,
    // so the ERP rows are all committed or not at all.
    static void fillErp(db::Transaction& tx) {
        for (const auto& sql : test::clientErpRows()) tx.execute(sql);
    }

protected:
    // Builds a new ClientPrices for each load and copies its result out of the lambda. Two calls
    // are two separate committed loads.
    loaders::MergeResult prices(long long cliente) {
        loaders::MergeResult r;
        h.load([&] {
            loaders::ClientPrices p(h.ctx, engine(), h.Reg_Act_PreciosEspArticulos, h.Reg_Act_PreciosEspFamilias);
            r = p.CargarTARIFASARTICULOS(cliente);
        });
        return r;
    }
    // With `vaciarAntes`, TARIFASFAMILIAS is emptied inside the same transaction, just before the
    // conditions are loaded again, as a full update does.
    loaders::MergeResult families(long long cliente, bool vaciarAntes = false) {
        loaders::MergeResult r;
        h.load([&] {
            if (vaciarAntes) h.ctx.vaciar({"DELETE FROM TARIFASFAMILIAS"});
            loaders::ClientPrices p(h.ctx, engine(), h.Reg_Act_PreciosEspArticulos, h.Reg_Act_PreciosEspFamilias);
            r = p.CargarPreciosEspeciales(cliente);
        });
        return r;
    }
};

// Pre-sale route 10, the five last delivery notes, the consumptions of May 2024.
loaders::CargaRuta slotP1() {
    // Designated initialisers; the fields of CargaRuta that are not named keep their defaults.
    return {.Dia = 8,
            .NumeroAlbaranes = 5,
            .IdRutaP = 10,
            .FechaInicioConsumo = db::Timestamp{2024, 5, 1},
            .FechaFinConsumo = db::Timestamp{2024, 5, 31}};
}

using test::engineParamName;

// The price with VAT is the routine's price times (1 + VAT / 100), not rounded.
TEST_P(ClientExtras, SpecialPricesLoadedTwiceLeaveOneRowPerArticleAndTariffWithTheExactPriceWithVat) {
    // The second load finds both rows already equal and writes none. The counter stays at 2, so it
    // counts only the rows written.
    EXPECT_EQ(prices(kConPrecios).written, 2u);
    EXPECT_EQ(prices(kConPrecios).written, 0u);
    EXPECT_EQ(h.Reg_Act_PreciosEspArticulos, 2);
    auto rows = h.db.rows(
        "SELECT ARTICULO_CODIGO, TARIFA_CODIGO, CLIENTE_CODIGO, DESDE, HASTA, PVP, DESCUENTO FROM TARIFASARTICULOS "
        "WHERE CLIENTE_ID = 1 ORDER BY ARTICULO_CODIGO");
    ASSERT_EQ(rows.size(), 2u);
    // Codes come back as text and the numeric columns as doubles, so each value's type is compared
    // along with its value.
    EXPECT_EQ(rows[0].values, (std::vector<Value>{"A100", "1", "101", 1.0, 9999999.0, 10.0, 0.0}));
    EXPECT_EQ(rows[1].values, (std::vector<Value>{"A101", "2", "101", 1.0, 9999999.0, 4.5, 3.0}));
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});

    // The check uses exact double equality, so the stored value must be the very product of 10.00
    // and 1.21, not a rounded one.
    const Value v = h.db.scalar("SELECT PVP_MAS_IVA FROM TARIFASARTICULOS WHERE CLIENTE_ID = 1 AND ARTICULO_ID = 100");
    ASSERT_EQ(v.type(), Value::Type::Double);
    EXPECT_EQ(v.asDouble(), 10.00 * 1.21);
    // Not rounded to cents either: 5.445.
    EXPECT_EQ(
        h.db.scalar("SELECT PVP_MAS_IVA FROM TARIFASARTICULOS WHERE CLIENTE_ID = 1 AND ARTICULO_ID = 101").asDouble(),
        4.5 * (1 + 21.0 / 100));
}

// Client 2 writes nothing through either loader, both counters stay 0 and both tables stay empty.
TEST_P(ClientExtras, AClientWithoutSpecialPricesWritesNothing) {
    EXPECT_EQ(prices(kSinPrecios).written, 0u);
    EXPECT_EQ(families(kSinPrecios).written, 0u);
    EXPECT_EQ(h.Reg_Act_PreciosEspArticulos, 0);
    EXPECT_EQ(h.Reg_Act_PreciosEspFamilias, 0);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS").asInt(), 0);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASFAMILIAS").asInt(), 0);
}

// The emptying of a full update and the conditions written again are one transaction.
TEST_P(ClientExtras, AFullUpdateFollowedByAReloadKeepsTheFamilyConditions) {
    // Trace: the first load writes 2, the full update empties the table and writes 2 again, and
    // the third load writes 0. That leaves 2 rows and a counter of 2 + 2 + 0 = 4.
    EXPECT_EQ(families(kConPrecios).written, 2u);
    EXPECT_EQ(families(kConPrecios, true).written, 2u);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASFAMILIAS WHERE CLIENTE_ID = 1").asInt(), 2);
    EXPECT_EQ(families(kConPrecios).written, 0u);
    EXPECT_EQ(h.texts("SELECT FAMILIA_CODIGO FROM TARIFASFAMILIAS WHERE CLIENTE_ID = 1"),
              (std::set<std::string>{"AGU", "CER"}));
    EXPECT_EQ(h.Reg_Act_PreciosEspFamilias, 4);
}

// The tablet had P2 while it was on; P3 is new and already off.
TEST_P(ClientExtras, APromotionSwitchedOffReachesTheTabletRowAndANewOneOffIsNotAddedOnFirebird) {
    // P2 is placed on the tablet as client 1's promotion and still switched on
    // (PROMOCION_ACTIVA_SN = 1). The load must turn it off.
    h.db.exec(
        "INSERT INTO PROMOCIONES (IDPROMOCIONES, CODIGO, NOMBRE, CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE, "
        "PROMOCION_ACTIVA_SN) VALUES (21, 'P2', 'Agua apagada', 1, '101', 'Bar Alfa', 1)");
    loaders::MergeResult generic, client;
    h.load([&] {
        loaders::Promotions p(h.ctx, engine(), h.Reg_Act_Promociones);
        generic = p.CargarPROMOCIONESGenericas(&h.ports);
        client = p.CargarPROMOCIONES(kConPrecios);
    });
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(generic.written, 1u);
    // Firebird writes P1 and the switch-off of P2, which is 2. SQLite also adds P3, already off,
    // which is 3. The counter follows the written count of the client load.
    EXPECT_EQ(client.written, firebird() ? 2u : 3u);
    EXPECT_EQ(h.Reg_Act_Promociones, firebird() ? 2 : 3);
    // Reads the whole table, so the generic G1 is checked together with the client's promotions.
    std::map<std::string, long long> activa;
    for (const auto& r : h.db.rows("SELECT CODIGO, PROMOCION_ACTIVA_SN FROM PROMOCIONES"))
        activa[r[0].asText()] = r[1].asInt();
    std::map<std::string, long long> expected = {{"G1", 1}, {"P1", 1}, {"P2", 0}};
    if (!firebird()) expected["P3"] = 0;
    EXPECT_EQ(activa, expected);
    // The article rows of the promotions arrive with these loads, each id exactly once.
    EXPECT_EQ(h.texts("SELECT IDPROMOCIONES_ARTICULOS_PROM FROM PROMOCIONES_ARTICULOS_PROM"),
              (std::set<std::string>{"30", "31"}));
    EXPECT_EQ(h.texts("SELECT IDPROMOCIONES_ARTICULOS_REG FROM PROMOCIONES_ARTICULOS_REG"),
              (std::set<std::string>{"40"}));

    // Nothing changed in the ERP: nothing written.
    h.load([&] {
        // The generic load is given a null ports pointer here. With the ERP unchanged, neither
        // promotion load nor the direct article load writes anything.
        loaders::Promotions p(h.ctx, engine(), h.Reg_Act_Promociones);
        EXPECT_EQ(p.CargarPROMOCIONESGenericas(nullptr).written, 0u);
        EXPECT_EQ(p.CargarPROMOCIONES(kConPrecios).written, 0u);
        EXPECT_EQ(p.CargarPROMOCIONES_ARTICULOS_PROM(20).written, 0u);
    });
}

// Client 3 has eight notes in the ERP. Asking for five keeps only numbers 4 to 8, and each comes
// with its two lines, which makes 10.
TEST_P(ClientExtras, EightDeliveryNotesWithFiveWantedGiveTheLastFiveWithTheirLinesOnce) {
    loaders::MergeResult first, second, lines;
    h.load([&] {
        loaders::SalesHistory s(h.ctx, engine(), h.Reg_Act_HistoricoVentas);
        first = s.CargarALBARANESVENTA(kConAlbaranes, 5);
        EXPECT_EQ(s.CargarALBARANESVENTA(kSinPrecios, 5).written, 0u);  // the same statements, another client
    });
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(first.written, 5u);
    EXPECT_EQ(h.texts("SELECT NUMERO FROM ALBARANESVENTA WHERE CLIENTE_ID = 3"),
              (std::set<std::string>{"4", "5", "6", "7", "8"}));
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 10);
    EXPECT_EQ(h.texts("SELECT DISTINCT ALBARANVENTA_ID FROM LINEASALBARANVENTA"),
              (std::set<std::string>{"64", "65", "66", "67", "68"}));
    EXPECT_EQ(h.db.scalar("SELECT ARTICULO_CODIGO FROM LINEASALBARANVENTA WHERE IDLINEASALBARANVENTA = 682").asText(),
              "A101");

    h.load([&] {
        loaders::SalesHistory s(h.ctx, engine(), h.Reg_Act_HistoricoVentas);
        second = s.CargarALBARANESVENTA(kConAlbaranes, 5);
        // `+=` adds up the results of the five per-note line loads. 10 processed and 0 written
        // means each line was found already equal.
        for (long long id = 64; id <= 68; ++id) lines += s.CargarLINEASALBARANESVENTA(id);
    });
    EXPECT_EQ(second.written, 0u);
    EXPECT_EQ(second.processed, 5u);
    EXPECT_EQ(lines.written, 0u);
    EXPECT_EQ(lines.processed, 10u);
    // Still 5: the second load wrote nothing, so the counter did not move.
    EXPECT_EQ(h.Reg_Act_HistoricoVentas, 5);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 10);
}

// The client load runs every per-client step: promotions, special prices, family conditions
// and delivery notes, with their counters; a second load writes none, and a full update
// followed by a reload keeps the family conditions.
TEST_P(ClientExtras, TheClientLoadRunsEveryPerClientStepOnce) {
    // The engine picks the concrete loader, and both are used through the ClientLoader interface.
    std::unique_ptr<loaders::ClientLoader> clientes;
    if (firebird())
        clientes = std::make_unique<loaders::TDatosClientes>(h.ctx);
    else
        clientes = std::make_unique<loaders::TDatosClientesSQLite>(h.ctx);
    // The lambda sets the full-update flag before each load. Results are keyed by step name; a
    // step that returns no result reads as 0 through `std::map::operator[]`.
    auto load = [&](bool full) {
        h.state.ActualizarTodoSN = full;
        auto results = clientes->cargar(h.db.path(), slotP1(),
                                        loaders::Selection::all(loaders::ClientLoader::catalogue()), h.ports);
        std::map<std::string, std::size_t> written;
        for (const auto& r : results) written[r.name] = r.merge.written;
        return written;
    };
    auto first = load(false);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(first["clients"], 3u);
    // G1 and client 1's (on Firebird not the two switched off); the counter counts the client's
    EXPECT_EQ(first["promotions"], firebird() ? 2u : 4u);
    EXPECT_EQ(first["special-prices"], 2u);
    EXPECT_EQ(first["family-prices"], 2u);
    EXPECT_EQ(first["history"], 5u);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 10);
    EXPECT_EQ((std::vector<long long>{
                  clientes->contadores.Reg_Act_Promociones, clientes->contadores.Reg_Act_PreciosEspArticulos,
                  clientes->contadores.Reg_Act_PreciosEspFamilias, clientes->contadores.Reg_Act_HistoricoVentas}),
              (std::vector<long long>{firebird() ? 1 : 3, 2, 2, 5}));

    // After an unchanged load every step must write 0. The step's name is streamed so a failure
    // says which step wrote rows.
    for (const auto& [name, written] : load(false)) EXPECT_EQ(written, 0u) << name;

    // A full update followed by a normal load. The checks below show nothing was lost or doubled:
    // the two family codes, 2 special prices and 5 notes.
    load(true);
    load(false);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    EXPECT_EQ(h.texts("SELECT FAMILIA_CODIGO FROM TARIFASFAMILIAS WHERE CLIENTE_ID = 1"),
              (std::set<std::string>{"AGU", "CER"}));
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS WHERE CLIENTE_ID = 1").asInt(), 2);
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM ALBARANESVENTA").asInt(), 5);
}

// The refresh of one client, asked by a tablet: Firebird only.
class ClientRefresh : public ClientExtras {
protected:
    // Before each refresh test, a normal (not full) client load fills the exchange database. The
    // port calls are then cleared, so the tests see only what the refresh itself sends.
    void SetUp() override {
        h.state.ActualizarTodoSN = false;
        clientes.cargar(h.db.path(), slotP1(), loaders::Selection::all(loaders::ClientLoader::catalogue()), h.ports);
        h.ports.clearCalls();
    }
    // As a tablet's request is answered: what is written goes to the tablet.
    loaders::ClientRefresh refresh(const std::string& code) {
        // The row written for client 101 is expected with ACTUALIZARSN = 1 after this. The note
        // count and consumption dates match slotP1.
        h.state.MarcarCambiosSN = true;
        return clientes.actualizar(code, 5, h.ports, db::Timestamp{2024, 5, 1}, db::Timestamp{2024, 5, 31});
    }
    // What the exchange database holds of a client, by table.
    std::map<std::string, long long> rowsOf(const std::string& code) {
        // Counts by CLIENTE_CODIGO in the child tables. CLIENTES is counted by its own CODIGO
        // column.
        std::map<std::string, long long> n;
        for (const char* t : {"CLIENTES_CONTACTOS", "CLIENTES_RUTAS", "PROMOCIONES", "TARIFASARTICULOS",
                              "TARIFASFAMILIAS", "ALBARANESVENTA"})
            n[t] = h.db.scalar(std::string("SELECT COUNT(*) FROM ") + t + " WHERE CLIENTE_CODIGO = ?", {code}).asInt();
        n["CLIENTES"] = h.db.scalar("SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = ?", {code}).asInt();
        return n;
    }

    // One Firebird loader, built on the harness context and shared by SetUp and the tests.
    loaders::TDatosClientes clientes{h.ctx};
};

// Both 101 and 103 are altered, but only 101 is refreshed. 103 must keep its stray name and its
// counts.
TEST_P(ClientRefresh, RebuildsExactlyTheClientsRowsAndLeavesTheOthers) {
    // The tablet's copy went astray: a renamed client, a contact and a note the ERP lacks.
    h.db.exec(
        "UPDATE CLIENTES SET NOMBRE = 'Otro nombre', FECHA_ENTREGA = '2024-06-03 08:00' WHERE CODIGO IN ('101', "
        "'103')");
    h.db.exec(
        "INSERT INTO CLIENTES_CONTACTOS (IDCLIENTES_CONTACTOS, CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE, NOMBRE) "
        "VALUES (99, 1, '101', 'Bar Alfa', 'Ya no está')");
    // Snapshots taken before the refresh. After it, 101 should differ only by the stray contact,
    // which is added back before the counts are compared.
    const auto before101 = rowsOf("101"), before103 = rowsOf("103");
    auto r = refresh("101");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(h.logLines(), std::vector<std::string>{});
    auto client = h.db.rows("SELECT NOMBRE, FECHA_ENTREGA, ACTUALIZARSN FROM CLIENTES WHERE CODIGO = '101'");
    ASSERT_EQ(client.size(), 1u);
    EXPECT_EQ(client[0][0].asText(), "Bar Alfa");
    EXPECT_TRUE(client[0][1].isNull()) << "the refreshed row has no delivery date";
    EXPECT_EQ(client[0][2].asInt(), 1);
    EXPECT_EQ(h.texts("SELECT IDCLIENTES_CONTACTOS FROM CLIENTES_CONTACTOS WHERE CLIENTE_CODIGO = '101'"),
              (std::set<std::string>{"11"}));
    auto after101 = rowsOf("101");
    after101["CLIENTES_CONTACTOS"] += 1;  // the stray contact
    EXPECT_EQ(after101, before101);
    EXPECT_EQ(rowsOf("103"), before103);
    EXPECT_EQ(h.db.scalar("SELECT NOMBRE FROM CLIENTES WHERE CODIGO = '103'").asText(), "Otro nombre");
}

// The client's notes go with their lines, and the refresh writes the last N again.
TEST_P(ClientRefresh, WritesTheClientsLastDeliveryNotesAgainWithTheirLines) {
    ASSERT_EQ(h.db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 10);
    // Called directly with 3 notes, without the refresh() helper. The table then holds only client
    // 103's last three notes, 6 to 8, with their lines: 3 × 2 = 6.
    auto r = clientes.actualizar("103", 3, h.ports, db::Timestamp{2024, 5, 1}, db::Timestamp{2024, 5, 31});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(h.texts("SELECT NUMERO FROM ALBARANESVENTA"), (std::set<std::string>{"6", "7", "8"}));
    EXPECT_EQ(h.texts("SELECT DISTINCT ALBARANVENTA_ID FROM LINEASALBARANVENTA"),
              (std::set<std::string>{"66", "67", "68"}));
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA").asInt(), 6);
}

TEST_P(ClientRefresh, AFailedMergeKeepsTheOldRows) {
    // The CHECK rejects the ERP's name for client 101, so the merge fails. Unchanged counts show
    // that the refresh's deletions did not persist either.
    h.db.exec("ALTER TABLE CLIENTES ADD CONSTRAINT CHK_PRUEBA CHECK (NOMBRE <> 'Bar Alfa')");
    const auto before = rowsOf("101");
    auto r = refresh("101");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("CHK_PRUEBA"), std::string::npos) << r.error;
    EXPECT_EQ(rowsOf("101"), before);
    auto lines = h.logLines();
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one log line, matched by its prefix including the three leading spaces.
    EXPECT_NE(lines[0].find("   Error Cargando CLIENTES PREVENTA ->"), std::string::npos) << lines[0];
}

// A client blocked in the ERP, or gone from it, leaves the tablet; a client entered on the
// tablet under the code waits for its import and is left alone.
TEST_P(ClientRefresh, AClientTheErpNoLongerSendsIsDeletedAndNotOk) {
    {
        // Client 2 is blocked in the ERP in a committed transaction of its own. It is unblocked
        // right after the refresh, so the ERP rows are back as before for the checks that follow.
        auto tx = erp_->conn().begin();
        tx->execute("UPDATE CLIENTES SET BLOQUEADO_SN = 1 WHERE IDCLIENTES = 2");
        tx->commit();
    }
    auto r = refresh("102");
    {
        auto tx = erp_->conn().begin();
        tx->execute("UPDATE CLIENTES SET BLOQUEADO_SN = 0 WHERE IDCLIENTES = 2");
        tx->commit();
    }
    EXPECT_FALSE(r.ok);
    // `found` false and `ok` false: the client is gone from CLIENTES, while its visit days stay.
    EXPECT_FALSE(r.found);
    auto rows = rowsOf("102");
    EXPECT_EQ(rows["CLIENTES"], 0);
    EXPECT_EQ(rows["CLIENTES_RUTAS"], 1) << "visit days are not refreshed";

    // Refreshing T1 reports not ok and leaves its single CLIENTES row in place.
    h.db.exec("INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, CLIENTE_NUEVO_SN) VALUES (-1, 'T1', 'Nuevo', 1)");
    r = refresh("T1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(rowsOf("T1")["CLIENTES"], 1);
}

// ClientRefresh uses the Firebird loader TDatosClientes, so it runs on Firebird only.
INSTANTIATE_TEST_SUITE_P(Engines, ClientRefresh, ::testing::Values(db::Engine::Firebird), engineParamName);

// ClientExtras runs on both engines, and `engineParamName` names each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ClientExtras, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

}  // namespace
