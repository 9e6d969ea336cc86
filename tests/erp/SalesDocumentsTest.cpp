// Orders, delivery notes, invoices and promotions through the stand-in ERP's own
// procedures, the way the server and the second tablet product call them.

#include <gtest/gtest.h>

#include "ErpTestSupport.h"

using namespace v5;
using db::StoredProcedure;
using db::Timestamp;
using db::Value;

namespace {

// Each test gets a fresh database and a transaction already begun on it. erp is declared before
// tx, so it is built first and destroyed last; swapping the two would begin a transaction on a
// connection not yet built.
class SalesDocumentsTest : public ::testing::Test {
protected:
    test::ErpDatabase erp;
    std::unique_ptr<db::Transaction> tx = erp.conn().begin();

    // An order of client 1000 in series A of company 1, numbered by the ERP.
    int newOrder(int client = 1000) {
        // PARNUMERO is null, so the ERP takes the number from the series; the method returns the
        // order's id, not that number.
        StoredProcedure p(*tx, "PRINSERTARPEDIDOVENTA");
        p.set("PAREMPRESA", 1)
            .set("PARSERIEDOCUMENTO", 1)
            .set("PARCLIENTE", client)
            .set("PARALMACEN", 1)
            .set("PARFORMAPAGO", 2)
            .set("PARNUMERO", Value())
            .set("PARREFERENCIAPEDIDO", "77")
            .set("PARFECHAPEDIDO", Timestamp{2024, 6, 14, 10, 30})
            .set("PARRUTA", Value())
            .set("PARPRECIOSCONIVA", 0)
            .set("PARUSUARIOALTA", 1);
        p.execute();
        return static_cast<int>(p.get("PARIDPEDIDOVENTA").asInt());
    }
    void orderLine(int order, int lineNumber, int article, double quantity, Value price = {}) {
        // An empty price lets the ERP look the price up. INSERTAR_ARTICULO_ASOCIADO 1 makes it add
        // the article's container as a line of its own, and line number 0 takes the next free
        // number.
        StoredProcedure p(*tx, "PRINSERTARLINEAPEDIDOVENTA");
        p.set("PARPEDIDOVENTA", order)
            .set("PARNUMEROLINEA", lineNumber)
            .set("PARARTICULO", article)
            .set("PARCANTIDADPEDIDASTOCK1", quantity)
            .set("PARPRECIO", price)
            .set("INSERTAR_ARTICULO_ASOCIADO", 1)
            .set("PARIDLINEAPEDIDOVENTA", 12345);
        p.execute();
    }
    int deliver(int order, int allowWithoutStock, int fixedSeries) {
        // PERMITIR_VENDER_SIN_STOCK 1 lets the note serve more than is in stock, and a fixed
        // series of 0 keeps the order's own series. The method returns the new delivery note's id.
        StoredProcedure p(*tx, "PRPASOPEDIDOAALBARANVENTA");
        p.set("ParPedidoVenta", order)
            .set("ParUSUARIO", 1)
            .set("PERMITIR_VENDER_SIN_STOCK", allowWithoutStock)
            .set("paridseriefija", fixedSeries);
        p.execute();
        return static_cast<int>(p.get("PARIDALBARANVENTA").asInt());
    }
    std::int64_t count(const std::string& sql, const std::vector<Value>& params = {}) {
        // Reads the first column of the first row as an integer, so it serves for COUNT(*) as well
        // as for single ids, series or stock figures.
        return tx->scalar(sql, params).asInt();
    }
};

TEST_F(SalesDocumentsTest, OrderWithLinesContainerAndTotals) {
    int order = newOrder();
    EXPECT_EQ(count("SELECT NUMERO FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {order}), 1);
    orderLine(order, 1, 101, 12);        // beer, band from 10: 11.00 - 5 %, brings its crate
    orderLine(order, 2, 102, 5);         // water: family condition 7 %; takes number 2 from the crate
    orderLine(order, 0, 101, 1, 12.50);  // a price agreed on the tablet, next free number

    auto lines = tx->query(
        "SELECT NUMEROLINEA, ARTICULO, CANTIDADPEDIDASTOCK1, PRECIO, DESCUENTO1, "
        "BASEIMPONIBLE, IMPORTEIVA, LINEAORIGEN, ESTADO, TARIFA FROM LINEASPEDIDOVENTA "
        "WHERE PEDIDOVENTA = ? ORDER BY NUMEROLINEA",
        {order});
    // Three lines were inserted and both beer lines brought a crate, which gives five.
    ASSERT_EQ(lines.size(), 5u);
    struct Expected {
        int number, article;
        double quantity, price, discount, base;
        bool fromAnotherLine;
    };
    const Expected expected[] = {{1, 101, 12, 11.00, 5, 125.40, false},
                                 {2, 102, 5, 2.40, 7, 11.16, false},
                                 {3, 100, 12, 3.00, 0, 36.00, true},
                                 {4, 101, 1, 12.50, 0, 12.50, false},
                                 {5, 100, 1, 3.00, 0, 3.00, true}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(lines[i]["NUMEROLINEA"].asInt(), expected[i].number);
        EXPECT_EQ(lines[i]["ARTICULO"].asInt(), expected[i].article);
        EXPECT_DOUBLE_EQ(lines[i]["CANTIDADPEDIDASTOCK1"].asDouble(), expected[i].quantity);
        EXPECT_DOUBLE_EQ(lines[i]["PRECIO"].asDouble(), expected[i].price);
        EXPECT_DOUBLE_EQ(lines[i]["DESCUENTO1"].asDouble(), expected[i].discount);
        EXPECT_NEAR(lines[i]["BASEIMPONIBLE"].asDouble(), expected[i].base, 0.001);
        // LINEAORIGEN is set only on the crate lines, pointing at the line that brought them.
        EXPECT_EQ(!lines[i]["LINEAORIGEN"].isNull(), expected[i].fromAnotherLine);
        EXPECT_EQ(lines[i]["ESTADO"].asText(), "P");
        EXPECT_EQ(lines[i]["TARIFA"].asInt(), 1);
    }
    // 21 % on 125.40 + 36 + 12.50 + 3 = 176.90; 10 % on 11.16
    auto totals = tx->query(
        "SELECT IMPORTEBRUTO, BASEIMPONIBLE, IMPORTEIVA, IMPORTEPEDIDO, ESTADO, CARTERA, "
        "DIVISA, REFERENCIAPEDIDO FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?",
        {order})[0];
    // 125.40 + 11.16 + 36.00 + 12.50 + 3.00 = 188.06.
    EXPECT_NEAR(totals["BASEIMPONIBLE"].asDouble(), 188.06, 0.001);
    // 21 % of 176.90 is 37.149 and 10 % of 11.16 is 1.116, each rounded to two decimals.
    EXPECT_NEAR(totals["IMPORTEIVA"].asDouble(), 37.15 + 1.12, 0.001);
    // Base 188.06 plus VAT 38.27 gives 226.33.
    EXPECT_NEAR(totals["IMPORTEPEDIDO"].asDouble(), 188.06 + 38.27, 0.001);
    EXPECT_EQ(totals["ESTADO"].asText(), "P");
    EXPECT_EQ(totals["CARTERA"].asInt(), 1) << "the payment method's portfolio";
    EXPECT_EQ(totals["DIVISA"].asInt(), 2) << "the client's currency";
    EXPECT_EQ(totals["REFERENCIAPEDIDO"].asText(), "77");
    // The agent read back for the order is 1.
    EXPECT_EQ(count("SELECT AGENTEVENTA FROM AGENTESPEDIDOSVENTA WHERE PEDIDOVENTA = ?", {order}), 1);
}

TEST_F(SalesDocumentsTest, OrderBecomesADeliveryNoteInTheFixedSeries) {
    int order = newOrder();
    orderLine(order, 1, 101, 12);
    orderLine(order, 2, 102, 5);
    // Both lines fit in stock, so selling without stock is not needed here.
    int note = deliver(order, 0, 3);

    auto header = tx->query(
        "SELECT NUMERO, SERIEDOCUMENTO, ESTADO, PEDIDOVENTA, CLIENTE, REFERENCIAALBARAN, "
        "IMPORTEALBARAN FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?",
        {note})[0];
    EXPECT_EQ(header["NUMERO"].asInt(), 101) << "next number of series R, whose counter was 100";
    EXPECT_EQ(header["SERIEDOCUMENTO"].asInt(), 3);
    EXPECT_EQ(header["ESTADO"].asText(), "C");
    EXPECT_EQ(header["PEDIDOVENTA"].asInt(), order);
    EXPECT_EQ(header["REFERENCIAALBARAN"].asText(), "77");
    // Every line is served in full, so the note's amount equals the order's.
    EXPECT_DOUBLE_EQ(header["IMPORTEALBARAN"].asDouble(),
                     tx->scalar("SELECT IMPORTEPEDIDO FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {order}).asDouble());

    auto lines = tx->query(
        "SELECT L.NUMEROLINEA, L.ARTICULO, L.CANTIDADSTOCK1, O.ARTICULO AS ORIGEN "
        "FROM LINEASALBARANVENTA L LEFT JOIN LINEASALBARANVENTA O ON O.IDLINEASALBARANVENTA = "
        "L.LINEAORIGEN WHERE L.ALBARANVENTA = ? ORDER BY L.NUMEROLINEA",
        {note});
    // Beer, water and the beer's crate, copied from the order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["ARTICULO"].asInt(), 100);
    // The join follows LINEAORIGEN within LINEASALBARANVENTA, so the crate points at the note's
    // own beer line rather than at the order line.
    EXPECT_EQ(lines[2]["ORIGEN"].asInt(), 101) << "the crate still points at its beer";
    // All three order lines are marked S, with the served quantity equal to the ordered one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA = ? AND ESTADO = 'S' AND "
                    "CANTIDADSERVIDASTOCK1 = CANTIDADPEDIDASTOCK1",
                    {order}),
              3);
    EXPECT_EQ(tx->scalar("SELECT ESTADO FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {order}).asText(), "S");
    // 50 in stock less the 12 served leaves 38.
    EXPECT_EQ(count("SELECT STOCK1 FROM ARTICULOSALMACENES WHERE ARTICULO = 101 AND ALMACEN = 1"), 38);
    EXPECT_EQ(count("SELECT COUNT(*) FROM AGENTESALBARANESVENTA WHERE ALBARANVENTA = ?", {note}), 1);

    // A second delivery is refused even with selling without stock allowed, since nothing is left
    // to serve.
    std::string again = test::errorOf([&] { deliver(order, 1, 3); });
    EXPECT_NE(again.find("no tiene nada pendiente de servir"), std::string::npos) << again;
}

TEST_F(SalesDocumentsTest, DeliveryNoteWithoutStockOnlyWhenAllowed) {
    int order = newOrder();
    // 60 ordered against 50 in stock.
    orderLine(order, 1, 101, 60);  // 50 in stock
    std::string refused = test::errorOf([&] { deliver(order, 0, 0); });
    // The message names the article by its code, not by its id 101.
    EXPECT_NE(refused.find("no hay stock del articulo 100001"), std::string::npos) << refused;
    // Counted in the same transaction, so the refused call left no header behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ALBARANESVENTA"), 0) << "nothing half made";

    // Allowed this time, with fixed series 0; stock goes 50 − 60 = −10.
    int note = deliver(order, 1, 0);
    EXPECT_EQ(count("SELECT SERIEDOCUMENTO FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {note}), 1)
        << "without a fixed series, the order's";
    EXPECT_EQ(count("SELECT STOCK1 FROM ARTICULOSALMACENES WHERE ARTICULO = 101 AND ALMACEN = 1"), -10);
}

TEST_F(SalesDocumentsTest, InvoiceOfADeliveryNoteWithItsReceivables) {
    int order = newOrder();
    orderLine(order, 1, 101, 12);
    // The note is made in the fixed series 3 with selling without stock allowed.
    int note = deliver(order, 1, 3);
    tx->commit();
    tx->start();

    auto invoice = [&](Value number) {
        StoredProcedure p(*tx, "PRGENERARFACTURAVENTAALBARAN");
        p.set("ParIdEmpresa", 1)
            .set("ParIdAlbaranVenta", note)
            .set("ParIdSerieDocumento", Value())
            .set("ParNumeroFactura", number)
            .set("ParIdUsuario", 1)
            .set("ParFechaFactura", Timestamp{2024, 6, 15});
        p.execute();
        return static_cast<int>(p.get("PARIDFACTURAVENTA").asInt());
    };
    // With number and series both null, the ERP takes the invoice series linked to the note's
    // series and its next number, 1.
    int id = invoice(Value());
    auto f = tx->query("SELECT NUMERO, SERIEDOCUMENTO, IMPORTEFACTURA FROM FACTURASVENTA WHERE IDFACTURASVENTA = ?",
                       {id})[0];
    EXPECT_EQ(f["NUMERO"].asInt(), 1);
    EXPECT_EQ(f["SERIEDOCUMENTO"].asInt(), 2) << "the official invoice series of series R";
    EXPECT_EQ(tx->scalar("SELECT ESTADO FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {note}).asText(), "F");

    // payment method 2: two receivables at 30 and 60 days, adding up to the invoice
    auto docs = tx->query(
        "SELECT NUMERODOCUMENTO, FECHAVTOREAL, IMPORTEDOCUMENTO, ESTADO, FACTURAVTO "
        "FROM DOCUMENTOSCOBRO WHERE FACTURAVENTA = ? ORDER BY FECHAVTOREAL",
        {id});
    ASSERT_EQ(docs.size(), 2u);
    // Invoice day 15 June plus 30 days is 15 July, and plus 60 is 14 August.
    EXPECT_EQ(docs[0]["FECHAVTOREAL"].asTimestamp().dateOnly(), (Timestamp{2024, 7, 15}));
    EXPECT_EQ(docs[1]["FECHAVTOREAL"].asTimestamp().dateOnly(), (Timestamp{2024, 8, 14}));
    // The two parts must add up to the invoice total, up to floating point noise.
    EXPECT_NEAR(docs[0]["IMPORTEDOCUMENTO"].asDouble() + docs[1]["IMPORTEDOCUMENTO"].asDouble(),
                f["IMPORTEFACTURA"].asDouble(), 1e-9);
    EXPECT_EQ(docs[0]["ESTADO"].asText(), "B");
    EXPECT_EQ(docs[0]["FACTURAVTO"].asText(), "FA/1-1");
    // The receivables of one invoice take consecutive document numbers.
    EXPECT_EQ(docs[1]["NUMERODOCUMENTO"].asInt(), docs[0]["NUMERODOCUMENTO"].asInt() + 1);

    // Invoicing the same note a second time is refused with a message naming it as invoiced.
    std::string twice = test::errorOf([&] { invoice(Value()); });
    EXPECT_NE(twice.find("ya esta facturado"), std::string::npos) << twice;
}

TEST_F(SalesDocumentsTest, InvoiceNumberAlreadyUsedIsRefused) {
    // Each argument is an order made and given one water line by a lambda called on the spot; both
    // orders are delivered in series 3.
    int first = deliver(
        [&] {
            int o = newOrder();
            orderLine(o, 1, 102, 1);
            return o;
        }(),
        1, 3);
    int second = deliver(
        [&] {
            int o = newOrder();
            orderLine(o, 1, 102, 2);
            return o;
        }(),
        1, 3);
    // Unlike the test above, series 2 and number 7 are passed explicitly, so both invoices ask for
    // the same number.
    auto invoice = [&](int note) {
        StoredProcedure p(*tx, "PRGENERARFACTURAVENTAALBARAN");
        p.set("ParIdEmpresa", 1)
            .set("ParIdAlbaranVenta", note)
            .set("ParIdSerieDocumento", 2)
            .set("ParNumeroFactura", 7)
            .set("ParIdUsuario", 1)
            .set("ParFechaFactura", Timestamp{2024, 6, 15});
        p.execute();
    };
    invoice(first);
    std::string clash = test::errorOf([&] { invoice(second); });
    EXPECT_NE(clash.find("ya existe la factura 7"), std::string::npos) << clash;
    // The refused invoice leaves the second note in state C.
    EXPECT_EQ(tx->scalar("SELECT ESTADO FROM ALBARANESVENTA WHERE IDALBARANESVENTA = ?", {second}).asText(), "C");
}

TEST_F(SalesDocumentsTest, PromotionGiftsForADeliveryNoteLine) {
    // Note 50 is inserted directly for client 1001, whose special beer price is 10.00.
    tx->execute(
        "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, "
        "EMPRESA, SERIEDOCUMENTO, CLIENTE, ALMACEN, FORMAPAGO) VALUES (50, 500, '2024-06-10', 'Mesón', "
        "'C', 1, 3, 1001, 1, 1)");
    auto line = [&](int article, double quantity) {
        // Line number 0 takes the next free number and the crate is added as in orders; the line's
        // id is returned for the promotion lookup.
        StoredProcedure p(*tx, "PrInsertarLineaAlbaranVenta");
        p.set("PARALBARANVENTA", 50)
            .set("PARARTICULO", article)
            .set("PARCANTIDADSTOCK1", quantity)
            .set("PARCANTIDADCAJAS", quantity)
            .set("PARNUMEROLINEA", 0)
            .set("INSERTAR_ARTICULO_ASOCIADO", 1);
        p.execute();
        return static_cast<int>(p.get("PARIDLINEAALBARANVENTA").asInt());
    };
    auto promotions = [&](int lineId, double quantity) {
        // Asks the promotion routine for the gifts due to one note line; it returns how many lines
        // it added.
        StoredProcedure p(*tx, "PR_BUSCAR_ART_PROMOCION");
        p.set("PARALBARANVENTA", 50)
            .set("PARLINEAALBARANVENTA", lineId)
            .set("PARARTICULO", 101)
            .set("PARCANTIDAD", quantity)
            .set("PARFECHA", Timestamp{2024, 6, 10, 12});
        p.execute();
        return p.get("PARLINEASANADIDAS").asInt();
    };
    int big = line(101, 25);
    EXPECT_EQ(promotions(big, 25), 1) << "ten plus one, proportional: one gift line";
    EXPECT_EQ(promotions(big, 25), 0) << "never twice for the same line";
    int small = line(101, 9);
    EXPECT_EQ(promotions(small, 9), 0) << "below the promotion's quantity";

    auto gifts = tx->query(
        "SELECT ARTICULO, CANTIDADSTOCK1, PRECIO, PROMOCION, LINEAORIGEN FROM LINEASALBARANVENTA "
        "WHERE ALBARANVENTA = 50 AND ARTICULO_PROMOCIONADO_SN = 1");
    // One gift line in total over both note lines and all three calls.
    ASSERT_EQ(gifts.size(), 1u) << "the inactive promotion gives nothing";
    EXPECT_EQ(gifts[0]["ARTICULO"].asInt(), 101);
    // 25 cases at ten plus one give 2 gift cases, at price 0, linked to the line that earned them.
    EXPECT_DOUBLE_EQ(gifts[0]["CANTIDADSTOCK1"].asDouble(), 2);
    EXPECT_DOUBLE_EQ(gifts[0]["PRECIO"].asDouble(), 0);
    EXPECT_EQ(gifts[0]["PROMOCION"].asInt(), 1);
    EXPECT_EQ(gifts[0]["LINEAORIGEN"].asInt(), big);
    // special price 10.00 of client 1001: 25 + 9 cases and 25 + 9 + 2 crates at 3.00
    EXPECT_NEAR(tx->scalar("SELECT BASEIMPONIBLE FROM ALBARANESVENTA WHERE IDALBARANESVENTA = 50").asDouble(),
                340.0 + 108.0, 0.001);
}

TEST_F(SalesDocumentsTest, ConsumptionsOfAClientInAPeriod) {
    // Two notes of client 1000 at the edges of May: 2 May at 09:00 and 31 May at 18:00.
    tx->execute(
        "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, "
        "EMPRESA, SERIEDOCUMENTO, CLIENTE, ALMACEN, FORMAPAGO) VALUES (?, ?, ?, 'Bar', 'C', 1, 3, 1000, 1, 2)",
        {60, 600, Timestamp{2024, 5, 2, 9}});
    tx->execute(
        "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, "
        "EMPRESA, SERIEDOCUMENTO, CLIENTE, ALMACEN, FORMAPAGO) VALUES (?, ?, ?, 'Bar', 'C', 1, 3, 1000, 1, 2)",
        {61, 601, Timestamp{2024, 5, 31, 18}});
    auto line = [&](int note, double quantity, double price) {
        // INSERTAR_ARTICULO_ASOCIADO 0 adds no container, so only the two water lines count.
        StoredProcedure p(*tx, "PRINSERTARLINEAALBARANVENTA");
        p.set("PARALBARANVENTA", note)
            .set("PARARTICULO", 102)
            .set("PARCANTIDADSTOCK1", quantity)
            .set("PARPRECIO", price)
            .set("INSERTAR_ARTICULO_ASOCIADO", 0);
        p.execute();
    };
    line(60, 6, 2.20);
    line(61, 12, 2.30);
    StoredProcedure c(*tx, "PRULTIMOSCONSUMOSCLIENTES");
    // The client is chosen by code, the same code at both ends of the range; all articles are
    // taken, so their code bounds are left empty.
    c.set("ParClientesTodos", 0)
        .set("ParCodigoClienteInicio", "10001")
        .set("ParCodigoClienteFin", "10001")
        .set("ParArticulosTodos", 1)
        .set("ParCodigoArticuloInicio", "")
        .set("ParCodigoArticuloFin", "")
        .set("ParFechaInicio", Timestamp{2024, 5, 1})
        .set("ParFechaFin", Timestamp{2024, 5, 31});
    c.execute();
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.get("PARCODIGOCLIENTE").asText(), "10001");
    EXPECT_EQ(c.get("PARNOMBRECLIENTE").asText(), "Bar La Peña");
    EXPECT_EQ(c.get("PARCODIGOARTICULO").asText(), "300001");
    // 6 + 12 = 18; the note of 31 May at 18:00 counts although the period's end is given as 31 May
    // with no time.
    EXPECT_DOUBLE_EQ(c.get("PARCANTIDAD1").asDouble(), 18) << "the last day of the period counts whole";
    // 18 bottles at six a pack make 3 packs.
    EXPECT_DOUBLE_EQ(c.get("PARCAJAS").asDouble(), 3) << "six bottles a pack";
    EXPECT_DOUBLE_EQ(c.get("PARPRECIO").asDouble(), 2.30) << "price of the latest sale";
    EXPECT_EQ(c.get("PARFECHA").asTimestamp(), (Timestamp{2024, 5, 31, 18}));
    // Both notes fold into one row for the client and the article.
    EXPECT_FALSE(c.next());
}

// The second tablet product's import starts a new header with every text empty, as a
// data set's new row does; the coded texts then take their defaults.
TEST_F(SalesDocumentsTest, HeadersStartedWithEmptyTextsTakeTheDefaults) {
    // Every coded text is written as '' and CAMBIODIVISA as 0; the reads below show what the
    // database put in their place.
    tx->execute(
        "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, "
        "ESTADO_EDI, TIPORETENCIONIRPF, TIPORETENCIONIRPF_2, TIPORETENCIONIRPF_3, TIPODESCUENTOPP, "
        "TIPODESCUENTOCOMERCIAL, EMPRESA, SERIEDOCUMENTO, CLIENTE, CAMBIODIVISA) "
        "VALUES (70, 7, '2024-06-15', '', '', '', '', '', '', '', '', 1, 3, 1000, 0)");
    tx->execute(
        "INSERT INTO PEDIDOSVENTA (IDPEDIDOSVENTA, NUMERO, FECHAPEDIDO, NOMBRECLIENTE, ESTADO, ESTADO2, "
        "TIPODESCUENTOPP, TIPODESCUENTOCOMERCIAL, EMPRESA, SERIEDOCUMENTO, CLIENTE) "
        "VALUES (70, 7, '2024-06-15', '', '', '', '', '', 1, 1, 1000)");
    auto note = tx->query(
        "SELECT ESTADO, ESTADO_EDI, TIPORETENCIONIRPF_2, TIPODESCUENTOPP, CAMBIODIVISA, "
        "APLICARIVASN FROM ALBARANESVENTA WHERE IDALBARANESVENTA = 70")[0];
    EXPECT_EQ(note["ESTADO"].asText(), "A");
    EXPECT_EQ(note["ESTADO_EDI"].asText(), "I");
    EXPECT_EQ(note["TIPORETENCIONIRPF_2"].asText(), "A");
    EXPECT_EQ(note["TIPODESCUENTOPP"].asText(), "P");
    // The exchange rate written as 0 reads back as 1, and APLICARIVASN, never written, reads 1.
    EXPECT_DOUBLE_EQ(note["CAMBIODIVISA"].asDouble(), 1);
    EXPECT_EQ(note["APLICARIVASN"].asInt(), 1);
    // The order's two states, written empty, come back as P and A.
    auto order = tx->query("SELECT ESTADO, ESTADO2 FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = 70")[0];
    EXPECT_EQ(order["ESTADO"].asText(), "P");
    EXPECT_EQ(order["ESTADO2"].asText(), "A");
}

// What the ERP refuses, with the message the operator reads, and without leaving
// half a document behind.
TEST_F(SalesDocumentsTest, InvalidDocumentsAreRefusedWithAClearMessage) {
    // This order is committed before the cases run, so it is the single order the final count
    // expects.
    int order = newOrder();
    tx->commit();
    tx->start();
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* message;
    };
    // Only five inputs are set; the rest are left to the procedure.
    auto header = [&](Value company, Value client) {
        StoredProcedure p(*tx, "PRINSERTARPEDIDOVENTA");
        p.set("PAREMPRESA", company)
            .set("PARSERIEDOCUMENTO", 1)
            .set("PARCLIENTE", client)
            .set("PARALMACEN", 1)
            .set("PARFORMAPAGO", 1);
        p.execute();
    };
    auto line = [&](int forOrder, int article) {
        StoredProcedure p(*tx, "PRINSERTARLINEAPEDIDOVENTA");
        p.set("PARPEDIDOVENTA", forOrder).set("PARARTICULO", article).set("PARCANTIDADPEDIDASTOCK1", 1.0);
        p.execute();
    };
    // Each case fails inside the open transaction; messages are matched as substrings, so the last
    // two cases only need the named constraint or column to appear.
    const Case cases[] = {
        {"unknown client", [&] { header(1, 4711); }, "Pedido de venta: cliente desconocido: 4711"},
        {"blocked client", [&] { header(1, 1002); }, "Pedido de venta: el cliente 10003 esta bloqueado"},
        {"no company", [&] { header(Value(), 1000); }, "Pedido de venta: falta la empresa"},
        {"unknown article", [&] { line(order, 4711); }, "Linea de pedido: articulo desconocido: 4711"},
        {"unknown order", [&] { line(4711, 101); }, "Linea de pedido: pedido de venta desconocido: 4711"},
        {"client without name",
         [&] { tx->execute("INSERT INTO CLIENTES (CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES ('20001', '  ', 1)"); },
         "Cliente 20001 sin nombre: el nombre es obligatorio"},
        {"client code twice",
         [&] { tx->execute("INSERT INTO CLIENTES (CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES ('10001', 'Otro', 1)"); },
         "UQ_CLIENTES_CODIGO"},
        {"delivery note without date",
         [&] {
             tx->execute(
                 "INSERT INTO ALBARANESVENTA (NUMERO, NOMBRECLIENTE, EMPRESA, SERIEDOCUMENTO, CLIENTE) "
                 "VALUES (1, 'Bar', 1, 3, 1000)");
         },
         "FECHAALBARAN"},
    };
    for (const auto& c : cases) {
        std::string error = test::errorOf(c.run);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // Committing after all the failures shows that none left rows: one order, no order lines, and
    // the fixture's four clients.
    tx->commit();
    auto check = erp.conn().begin();
    EXPECT_EQ(check->scalar("SELECT COUNT(*) FROM PEDIDOSVENTA").asInt(), 1);
    EXPECT_EQ(check->scalar("SELECT COUNT(*) FROM LINEASPEDIDOVENTA").asInt(), 0);
    EXPECT_EQ(check->scalar("SELECT COUNT(*) FROM CLIENTES").asInt(), 4);
}

}  // namespace
