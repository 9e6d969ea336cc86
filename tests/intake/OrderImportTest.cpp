// Tablet orders into a copy of the stand-in ERP, on the real server: what reaches the ERP,
// what stays on the tablet's side, and that an order is booked once or not at all.

#include <gtest/gtest.h>

#include <algorithm>

#include "IntakeFixture.h"

using namespace v5;
using db::Value;

namespace {

// Holds one ERP order line: its line number, article id and stock quantity. The defaulted == lets
// whole vectors of lines be compared.
struct ErpLine {
    long long numero;
    long long articulo;
    double cantidad;
    bool operator==(const ErpLine&) const = default;
};

// Lines come back ordered by NUMEROLINEA, so the expected vectors list them in line-number order.
std::vector<ErpLine> erpLines(test::IntakeFixture& f, long long order) {
    std::vector<ErpLine> out;
    for (const auto& r : f.erpRows("SELECT NUMEROLINEA, ARTICULO, CANTIDADPEDIDASTOCK1 FROM LINEASPEDIDOVENTA "
                                   "WHERE PEDIDOVENTA = ? ORDER BY NUMEROLINEA",
                                   {order}))
        out.push_back({r[0].asInt(), r[1].asInt(), r[2].asDouble()});
    return out;
}

long long count(const std::vector<db::Row>& rows) {
    // Reads the first column of the first row; at(0) throws on an empty result instead of reading
    // past it.
    return rows.at(0)[0].asInt();
}

}  // namespace

// Order 41 of tablet client 10001 (ERP id 1000) carries articles 300001 and 400001. The test
// expects the ERP header to carry the tablet number and the derived fields, the lines to keep the
// tablet's numbers 1 and 2, and the exchange tables to be emptied with nothing logged.
TEST(OrderImport, BooksTheOrderUnderTheTabletsNumberAndTakesItOffTheTablet) {
    test::IntakeFixture f;
    f.order("10001", {"300001:12:2.5", "400001:6:7"}, 41);

    auto report = f.importOrders();

    ASSERT_EQ(report.imported.size(), 1u);
    EXPECT_TRUE(report.pending.empty());
    EXPECT_FALSE(report.ErrorPedidosSN);
    const auto& o = report.imported[0];
    EXPECT_EQ(o.NUMERO, 41);
    auto h = f.erpRows(
        "SELECT NUMERO, REFERENCIAPEDIDO, CLIENTE, EMPRESA, SERIEDOCUMENTO, CARTERA, PORCENTAJEIVAPORTESGASTOS, "
        "PORCENTAJERECARGOPORTESGA, USUARIOALTA, IMPORTECOMISIONES FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?",
        {o.erpId});
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["NUMERO"].asInt(), 41) << "the ERP numbers it in series A, whose counter was at 40";
    EXPECT_EQ(h[0]["REFERENCIAPEDIDO"].asText(), "41");
    EXPECT_EQ(h[0]["CLIENTE"].asInt(), 1000);
    EXPECT_EQ(h[0]["EMPRESA"].asInt(), 1);
    EXPECT_EQ(h[0]["SERIEDOCUMENTO"].asInt(), 1);
    EXPECT_EQ(h[0]["CARTERA"].asInt(), 5) << "the portfolio of the order's payment method";
    EXPECT_EQ(h[0]["PORCENTAJEIVAPORTESGASTOS"].asDouble(), 21) << "the company's VAT for transport";
    EXPECT_EQ(h[0]["PORCENTAJERECARGOPORTESGA"].asDouble(), 5.2);
    EXPECT_EQ(h[0]["USUARIOALTA"].asInt(), 1);
    // The tablet codes 300001 and 400001 become ERP articles 102 and 103, the ids seeded for those
    // codes.
    EXPECT_EQ(erpLines(f, o.erpId), (std::vector<ErpLine>{{1, 102, 12}, {2, 103, 6}}));

    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM LINEASPEDIDOVENTA")), 0);
    EXPECT_TRUE(f.logTitles().empty());

    // Nothing is left to book a second time.
    EXPECT_TRUE(f.importOrders().imported.empty());
    // A second import books nothing, so the ERP still holds exactly one order.
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 1);
}

// Client 10002 (id 1001) has REGIMENIVA_ID 2. The exchange order is given a commission of NULL and
// a transport VAT of 99. The ERP must still get 0 for both values.
TEST(OrderImport, AnExemptRegimeGivesTransportItsFixedVatAndANullCommissionGoesAsZero) {
    test::IntakeFixture f;
    f.order("10002", {"300001:1:2"}, 7);
    f.exchangeRun("UPDATE PEDIDOSVENTA SET IMPORTECOMISIONES = NULL, PORCENTAJEIVAPORTESGASTOS = 99");

    auto report = f.importOrders();

    ASSERT_EQ(report.imported.size(), 1u);
    auto h = f.erpRows("SELECT PORCENTAJEIVAPORTESGASTOS, IMPORTECOMISIONES FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?",
                       {report.imported[0].erpId});
    EXPECT_EQ(h[0][0].asDouble(), 0) << "the regime's fixed VAT type 4, not the order's 99";
    // The null check comes separately, so a stored null fails the test even if it would read as 0.
    EXPECT_FALSE(h[0][1].isNull());
    EXPECT_EQ(h[0][1].asDouble(), 0);
}

TEST(OrderImport, LeavesOutLinesWithoutArticleOrQuantityOrPromotedAndTheErpAddsTheCrate) {
    test::IntakeFixture f;
    auto id = f.order("10001", {"100001:5:11", "300001:6:2", "400001:3:7", "300001:2:2", "400001:1:7"}, 42);
    // Line 2 promoted, line 3 without quantity, line 4 without article; line 5's flag is
    // null, which is an ordinary line.
    f.exchangeRun(
        "UPDATE LINEASPEDIDOVENTA SET ARTICULO_PROMOCIONADO_SN = 1 WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 2", {id});
    f.exchangeRun("UPDATE LINEASPEDIDOVENTA SET CANTIDADPEDIDASTOCK1 = 0 WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 3",
                  {id});
    f.exchangeRun("UPDATE LINEASPEDIDOVENTA SET ARTICULO_ID = 0 WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 4", {id});
    f.exchangeRun(
        "UPDATE LINEASPEDIDOVENTA SET ARTICULO_PROMOCIONADO_SN = NULL WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 5",
        {id});

    auto report = f.importOrders();

    ASSERT_EQ(report.imported.size(), 1u);
    // lines counts only the two tablet lines taken in; the crate line is not counted.
    EXPECT_EQ(report.imported[0].lines, 2);
    EXPECT_EQ(report.imported[0].linesLeftOut, 3);
    // The beer's returnable crate follows it as a line of its own.
    EXPECT_EQ(erpLines(f, report.imported[0].erpId), (std::vector<ErpLine>{{1, 101, 5}, {2, 100, 5}, {5, 103, 1}}));
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
}

TEST(OrderImport, TwoLinesWithTheSameNumberAndArticleGiveOneErpLine) {
    test::IntakeFixture f;
    auto id = f.order("10001", {"300001:6:2", "400001:3:7"}, 43);
    f.exchangeRun(
        "UPDATE LINEASPEDIDOVENTA SET NUMEROLINEA = 1, ARTICULO_ID = 102 WHERE PEDIDOVENTA_ID = ? AND "
        "NUMEROLINEA = 2",
        {id});

    auto report = f.importOrders();

    ASSERT_EQ(report.imported.size(), 1u);
    EXPECT_EQ(erpLines(f, report.imported[0].erpId), (std::vector<ErpLine>{{1, 102, 6}}));
}

TEST(OrderImport, NeverTakesAnOrderAlreadySent) {
    test::IntakeFixture f;
    f.order("10001", {"300001:6:2"}, 44);
    // Marking the order as already sent keeps it out entirely: it is neither imported nor pending,
    // and it stays on the exchange side.
    f.exchangeRun("UPDATE PEDIDOSVENTA SET XML_ENVIADO_SN = 1");

    auto report = f.importOrders();

    EXPECT_TRUE(report.imported.empty());
    EXPECT_TRUE(report.pending.empty());
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 1);
}

TEST(OrderImport, TheDeliveryNoteGoesInThePreferredSeriesElseInTheOrders) {
    struct Case {
        int preference;
        long long series;
    };
    // A preference of 3 puts the note in series 3, while 0 falls back to series 1, the order's own
    // series. Each case gets a fresh fixture, and the SCOPED_TRACE labels any failure with its
    // preference.
    for (const Case c : {Case{3, 3}, Case{0, 1}}) {
        SCOPED_TRACE("preference 100 = " + std::to_string(c.preference));
        test::IntakeFixture f;
        f.order("10001", {"100001:2:11", "300001:6:2"}, 45);

        auto report =
            f.importOrders({.GenerarAlbaranesSobrePedidosDeVenta = true, .IdSerieFijaAlbaranes = c.preference});

        ASSERT_EQ(report.imported.size(), 1u);
        EXPECT_TRUE(report.imported[0].albaran);
        auto notes = f.erpRows("SELECT SERIEDOCUMENTO, PEDIDOVENTA FROM ALBARANESVENTA");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0][0].asInt(), c.series);
        EXPECT_EQ(notes[0][1].asInt(), report.imported[0].erpId);
        // The order's ESTADO is expected to become "S" once the delivery note serves it.
        EXPECT_EQ(f.erpRows("SELECT ESTADO FROM PEDIDOSVENTA")[0][0].asText(), "S") << "served by the note";
    }
}

// The order is still booked with its one line and taken off the tablet. No delivery note is
// stored, the order stays in state "P", the error names series 999, and ErrorPedidosSN is raised.
TEST(OrderImport, ADeliveryNoteThatCannotBeMadeLeavesTheOrderInWithoutOne) {
    test::IntakeFixture f;
    f.order("10001", {"300001:6:2"}, 46);

    // Series 999 does not exist: every attempt fails and is undone.
    auto report = f.importOrders({.GenerarAlbaranesSobrePedidosDeVenta = true, .IdSerieFijaAlbaranes = 999});

    ASSERT_EQ(report.imported.size(), 1u);
    EXPECT_FALSE(report.imported[0].albaran);
    EXPECT_NE(report.imported[0].albaranError.find("999"), std::string::npos) << report.imported[0].albaranError;
    EXPECT_TRUE(report.ErrorPedidosSN);
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM ALBARANESVENTA")), 0);
    EXPECT_EQ(f.erpRows("SELECT ESTADO FROM PEDIDOSVENTA")[0][0].asText(), "P");
    EXPECT_EQ(erpLines(f, report.imported[0].erpId).size(), 1u);
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
    auto titles = f.logTitles();
    // Twenty log titles are expected, one for each failed attempt to make the note.
    EXPECT_EQ(titles.size(), 20u) << "twenty attempts";
    EXPECT_NE(titles.at(0).find("   Error al pasar Pedido a Albaran ... "), std::string::npos) << titles.at(0);
}

TEST(OrderImport, AFailingLineLeavesNoErpOrderAndALaterSuccessBooksItOnce) {
    test::IntakeFixture f;
    auto id = f.order("10001", {"300001:6:2", "400001:3:7"}, 47);
    f.order("10001", {"400001:1:7"}, 48);
    // Article 104 is not in the ERP yet.
    f.exchangeRun("UPDATE LINEASPEDIDOVENTA SET ARTICULO_ID = 104 WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 2", {id});

    auto first = f.importOrders();

    ASSERT_EQ(first.imported.size(), 1u);
    EXPECT_EQ(first.imported[0].NUMERO, 48) << "the other orders go on";
    ASSERT_EQ(first.pending.size(), 1u);
    EXPECT_EQ(first.pending[0].NUMERO, 47);
    EXPECT_NE(first.pending[0].reason.find("104"), std::string::npos) << first.pending[0].reason;
    EXPECT_TRUE(first.ErrorPedidosSN);
    // The first pass books order 48 and the second books nothing, which stops the passes at 2.
    EXPECT_EQ(first.passes, 2) << "a pass that takes nothing in ends the passes";
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM PEDIDOSVENTA WHERE REFERENCIAPEDIDO = '47'")), 0);
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM LINEASPEDIDOVENTA L JOIN PEDIDOSVENTA P "
                              "ON P.IDPEDIDOSVENTA = L.PEDIDOVENTA WHERE P.REFERENCIAPEDIDO = '47'")),
              0);
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA_ID = ?", {id})), 2);
    auto titles = f.logTitles();
    ASSERT_FALSE(titles.empty());
    // The title names the failing order and line as number/line, here 47/2.
    EXPECT_NE(titles[0].find("   Error al Insertar Lineas de Pedidos de Venta: Número = 47/2 - "), std::string::npos)
        << titles[0];

    f.erpRun(
        "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, IVA, GRUPOEMPRESAS) VALUES (104, '500001', 'Zumo', 1, 1)");
    // Once article 104 is in the ERP, the same exchange order books exactly once, with both lines.
    auto second = f.importOrders();

    ASSERT_EQ(second.imported.size(), 1u);
    EXPECT_TRUE(second.pending.empty());
    auto booked = f.erpRows("SELECT IDPEDIDOSVENTA FROM PEDIDOSVENTA WHERE REFERENCIAPEDIDO = '47'");
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(erpLines(f, booked[0][0].asInt()), (std::vector<ErpLine>{{1, 102, 6}, {2, 104, 3}}));
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
}

// The exchange order now points to client id 1002, whose code does not match the order's. The
// order waits with a reason expected to name 10003, and nothing moves on either side.
TEST(OrderImport, AnOrderWhoseClientIsNotTheErpClientOfThatIdWaits) {
    test::IntakeFixture f;
    f.order("10001", {"300001:6:2"}, 49);
    // Id 1002 is another ERP client, not the order's.
    f.exchangeRun("UPDATE PEDIDOSVENTA SET CLIENTE_ID = 1002");

    auto report = f.importOrders();

    EXPECT_TRUE(report.imported.empty());
    ASSERT_EQ(report.pending.size(), 1u);
    EXPECT_NE(report.pending[0].reason.find("10003"), std::string::npos) << report.pending[0].reason;
    EXPECT_EQ(count(f.erpRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 0);
    EXPECT_EQ(count(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA")), 1);
    // Why it waits travels in the report: the service logs it once per change, not the
    // import at every run.
    EXPECT_TRUE(f.logTitles().empty());
}

// Calls ObtenerIVAPortes directly. Company 1 with regime 1 gives the company's 21 and 5.2. Regime
// 2 gives its fixed 0 and 0. Company 2 with regime 1 gives 10 and 1.4. A null regime falls back to
// the company's values.
TEST(OrderImport, ObtenerIVAPortesReadsTheRegimesFixedTypeElseTheCompanys) {
    test::IntakeFixture f;
    intake::OrderImport orders(f.datos, f.ports.ports(), {});
    struct Case {
        long long empresa;
        Value regimen;
        double iva, recargo;
    };
    for (const Case& c : {Case{1, 1, 21, 5.2}, Case{1, 2, 0, 0}, Case{2, 1, 10, 1.4}, Case{1, Value(), 21, 5.2}}) {
        auto r = orders.ObtenerIVAPortes(c.empresa, c.regimen);
        EXPECT_EQ(r.PORCENTAJEIVA.asDouble(), c.iva) << c.empresa << "/" << c.regimen.asText();
        EXPECT_EQ(r.PORCENTAJERECARGO.asDouble(), c.recargo) << c.empresa << "/" << c.regimen.asText();
    }
}
