// Staged sales notes into a copy of the demo ERP, with the stand-in tablets' fixtures and a
// few notes of each test's own: orders, delivery notes and "F" notes invoiced once, whole
// documents or nothing, numbering, routes, internal series, and what is said when.

#include <gtest/gtest.h>

#include "DemoErp.h"
#include "IgesFixture.h"
#include "RecordingPorts.h"
#include "SqlScript.h"
#include "TestEnv.h"
#include "iges/SalesNotes.h"
#include "session/DatosSesion.h"

namespace v5::test {
namespace {

using db::Value;

// Nobody at the window: the service's cycle.
class UnattendedPorts : public RecordingPorts {
public:
    bool unattended() const override { return true; }
};

class SalesNotesTest : public ::testing::Test {
protected:
    SalesNotesTest() {
        signInTo(datos, erp.dsn());
        conn = db::FirebirdConnection::attach(sysdba(erp.dsn()));
    }
    ~SalesNotesTest() override { datos.cerrarTodo(); }

    void stageFixtures() {
        for (const char* f : {"/tableta-1.sql", "/tableta-2.sql"})
            erp::runSqlFile(*conn, std::string(IGESPC_FIXTURES) + f);
    }
    iges::NotesReport import() { return iges::NotasVenta_iGes(datos, ports.ports()).Comprobar_Cabeceras_iGes(); }
    Value scalar(const std::string& sql, const std::vector<Value>& params = {}) {
        auto tx = conn->begin(db::TxOptions::readCommittedWait());
        auto v = tx->scalar(sql, params);
        tx->commit();
        return v;
    }
    void run(const std::string& sql, const std::vector<Value>& params = {}) {
        auto tx = conn->begin();
        tx->execute(sql, params);
        tx->commit();
    }
    long long clientId(const std::string& code) {
        return scalar("SELECT IDCLIENTES FROM CLIENTES WHERE CODIGO = ?", {code}).asInt();
    }
    // A staged note of one line (article 010001) for a client, of a type, series and number.
    void stageNote(int id, const std::string& tipo, const std::string& serie, int numero, long long client,
                   const std::string& fecha = "2024-06-14", int ruta = 0) {
        run("INSERT INTO IG_CABECERAS (IDPEDIDOSVENTA, IG_TIPO, NUMERO, SERIEDOCUMENTO, CLIENTE, FORMAPAGO, ALMACEN, "
            "AGENTEVENTA, FECHAPEDIDO, RUTA, APLICARRECARGOSN, NUMERO_TABLET) VALUES (?, ?, ?, ?, ?, '1', '1', '1', ?, "
            "?, 1, 1)",
            {id, tipo.empty() ? Value() : Value(tipo), numero, serie, std::to_string(client), fecha, ruta});
        run("INSERT INTO IG_LINEAS (IDLINEASPEDIDOVENTA, PEDIDOVENTA, NUMEROLINEA, TIPOLINEA, ARTICULO, IVA, "
            "CANTIDADPEDIDASTOCK1, CANTIDADCAJAS, PRECIO, NUMERO_TABLET) VALUES (?, ?, 1, 'N', '010001', 1, 24, 1, "
            "20, 1)",
            {id * 10, id});
    }
    const iges::ImportedNote* imported(const iges::NotesReport& r, const std::string& staged) {
        for (const auto& n : r.imported)
            if (n.staged == staged) return &n;
        return nullptr;
    }

    DemoErp erp;
    UnattendedPorts ports;
    session::TDatosSesion datos{ports, ports};
    std::unique_ptr<db::FirebirdConnection> conn;
};

TEST_F(SalesNotesTest, TheTabletsNotesGoInWholeOrStayMarkedAndFNotesAreInvoicedOnce) {
    stageFixtures();
    const long long orders = scalar("SELECT COUNT(*) FROM PEDIDOSVENTA").asInt();
    const auto r = import();

    // "F" note A/9001 is invoiced with its number in FA; R/9001 shares FA: left uninvoiced.
    const auto* a = imported(r, "1003");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->order);
    EXPECT_EQ(a->lines, 1);
    EXPECT_NE(a->invoice, 0);
    EXPECT_EQ(scalar("SELECT NUMERO FROM FACTURASVENTA WHERE IDFACTURASVENTA = ?", {a->invoice}).asInt(), 9001);
    EXPECT_EQ(scalar("SELECT ESTADO FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {a->erpId}).asText(), "F");
    const auto* rNote = imported(r, "2001");
    ASSERT_NE(rNote, nullptr);
    EXPECT_EQ(rNote->invoice, 0);
    EXPECT_FALSE(rNote->notInvoiced.empty());
    EXPECT_TRUE(scalar("SELECT FACTURAVENTA FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {rNote->erpId}).isNull());
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM AGENTESALBARANESVENTA WHERE ALBARANVENTA = ? AND AGENTEVENTA = 2", {rNote->erpId})
            .asInt(),
        1);

    // The order with an unknown article, the unknown client and the client without a
    // tariff stay staged, marked; the order left nothing in the ERP.
    ASSERT_EQ(r.imported.size(), 2u);
    ASSERT_EQ(r.failed.size(), 3u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PEDIDOSVENTA").asInt(), orders);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_CABECERAS WHERE IG_ERROR_SN = 1").asInt(), 3);
    EXPECT_NE(scalar("SELECT IG_ERROR_MOTIVO FROM IG_CABECERAS WHERE IDPEDIDOSVENTA = 1001").asText().find("999999"),
              std::string::npos);
    EXPECT_NE(scalar("SELECT IG_ERROR_MOTIVO FROM IG_CABECERAS WHERE IDPEDIDOSVENTA = 2002")
                  .asText()
                  .find("No se encontró el cliente"),
              std::string::npos);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_LINEAS WHERE PEDIDOVENTA = 1001").asInt(), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_LINEAS WHERE PEDIDOVENTA IN (1003, 2001)").asInt(), 0);

    // Again: nothing more in the ERP, and unattended nothing said again about the same rows.
    ports.clearCalls();
    const long long notes = scalar("SELECT COUNT(*) FROM ALBARANESVENTA").asInt();
    const auto again = import();
    EXPECT_TRUE(again.imported.empty());
    EXPECT_EQ(again.failed.size(), 3u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ALBARANESVENTA").asInt(), notes);
    EXPECT_TRUE(ports.callsOf("log").empty());
    EXPECT_TRUE(ports.callsOf("dialogs").empty());
}

TEST_F(SalesNotesTest, NumbersRoutesSeriesAndKinds) {
    const long long client = clientId("10001");
    run("INSERT INTO CLIENTES (CODIGO, NOMBRE, GRUPOEMPRESAS, TARIFA, FORMAPAGO, CARTERA, REGIMENIVA) "
        "VALUES ('C-19', 'Sin ruta', 1, 1, 1, 1, 1)");
    const long long noRoute = clientId("C-19");
    stageNote(1, "P", "T", 777, noRoute, "2024-06-14");
    stageNote(2, "P", "T", 777, noRoute, "2024-06-14");
    stageNote(3, "", "I", 12, client);
    const auto r = import();
    ASSERT_EQ(r.imported.size(), 3u) << (r.failed.empty() ? "" : r.failed[0].reason);

    // One series and number twice: the second takes the series' next.
    EXPECT_EQ(imported(r, "1")->numero, 777);
    EXPECT_NE(imported(r, "2")->numero, 777);
    // No route: the day after.
    const auto entrega =
        scalar("SELECT FECHAENTREGA FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {imported(r, "1")->erpId})
            .asTimestamp();
    EXPECT_EQ(entrega.day, 15);
    // No type: a delivery note, not invoiced; internal series: no VAT, no surcharge.
    const auto* n = imported(r, "3");
    EXPECT_FALSE(n->order);
    EXPECT_EQ(n->invoice, 0);
    EXPECT_TRUE(n->notInvoiced.empty());
    const auto row = [&](const char* column) {
        return scalar(std::string("SELECT ") + column + " FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {n->erpId});
    };
    EXPECT_EQ(row("APLICARIVASN").asInt(), 0);
    EXPECT_EQ(row("APLICARRECARGOSN").asInt(), 0);
    EXPECT_TRUE(row("FACTURAVENTA").isNull());
    EXPECT_EQ(row("ESTADO").asText(), "C");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM LINEASALBARANVENTA WHERE ALBARANVENTA = ?", {n->erpId}).asInt() >= 1, true);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_CABECERAS").asInt(), 0);
}

TEST(SalesNotesRoute, NextRouteDayFromWeekdayAndFlags) {
    struct Case {
        int weekday;
        std::array<bool, 7> days;  // Monday first
        int expected;
    };
    const Case cases[] = {
        {5, {true, false, false, false, false, false, false}, 3},   // Friday, Mondays: +3
        {1, {true, false, false, false, false, false, false}, 7},   // Monday, Mondays: next week
        {7, {true, false, false, false, false, false, false}, 1},   // Sunday wraps to Monday
        {2, {false, false, true, false, true, false, false}, 1},    // Tuesday, Wednesday next
        {4, {false, false, true, false, false, false, false}, 6},   // Thursday to Wednesday
        {3, {false, false, false, false, false, false, false}, 0},  // no day: the date itself
        {6, {false, false, false, false, false, false, true}, 1},   // Saturday, Sundays
    };
    for (const auto& c : cases)
        EXPECT_EQ(iges::daysToNextRouteDay(c.weekday, c.days), c.expected) << "weekday " << c.weekday;
}

}  // namespace
}  // namespace v5::test
