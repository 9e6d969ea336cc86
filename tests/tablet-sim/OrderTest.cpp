// Orders the tablet writes, read back as the server's order import reads them.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "TabletExchange.h"
#include "TabletSim.h"

using namespace v5;
using db::Timestamp;
using db::Value;
using tabletsim::InputError;
using tabletsim::OrderInput;
using tabletsim::UsageError;

namespace {

class TabletOrderTest : public ::testing::Test {
protected:
    test::TabletExchange fb;
    // One fixed order date, so delivery dates and offers resolve the same way on every run.
    const Timestamp date{2024, 5, 2, 10, 30, 0, 0};
};

// Doubles compared to the cent, after the tablet's own rounding.
void expectRow(const db::Row& row, const std::vector<std::pair<const char*, Value>>& expected) {
    // The 1e-9 tolerance only absorbs binary representation, so every stored amount must already
    // be rounded to the cent.
    for (const auto& [column, value] : expected) {
        SCOPED_TRACE(column);
        if (value.type() == Value::Type::Double)
            EXPECT_NEAR(row[column].asDouble(), value.asDouble(), 1e-9);
        else
            EXPECT_EQ(row[column], value);
    }
}

TEST_F(TabletOrderTest, OrderLandsWithTheClientsDataPricesTotalsAndItsRequest) {
    OrderInput input;
    input.client = "C50";
    // Lines are given as "ARTICLE:QUANTITY[:PRICE]": three priced by the database, and the last
    // priced by hand at 0.99.
    for (const char* l : {"AGUA15:12", "CERV33:24", "ZUMO:3", "AGUA15:2:0.99"})
        input.lines.push_back(tabletsim::parseOrderLine(l));
    input.date = date;
    const auto r = tabletsim::writeOrder(fb.conn(), input);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.number, 41);  // after the pre-sale series' counter, not the internal one's

    auto tx = fb.conn().begin();
    // A single row with XML_ENVIADO_SN = 0 shows the new order is the only one in that state.
    auto orders = tx->query("SELECT * FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = 0 ORDER BY NUMERO");
    ASSERT_EQ(orders.size(), 1u);
    // Gross is 5.40 + 15.60 + 3.00 + 1.98 = 25.98. The first line's 5% discount takes 0.27,
    // leaving a base of 25.71. VAT is 10% of (5.13 + 1.98) plus 21% of (15.60 + 3.00) = 4.617,
    // stored as 4.62. The surcharge is 1.4% and 5.2% of the same bases = 1.0667, stored as 1.07.
    // The total is 25.71 + 4.62 + 1.07 = 31.40. The expected address is exactly 50 characters, cut
    // mid-word.
    expectRow(orders[0], {
                             {"IDPEDIDOSVENTA", r.orderId},
                             {"NUMERO", 41},
                             {"FECHAPEDIDO", date},
                             {"FECHAENTREGA", Timestamp{2024, 5, 3}},  // the client's next delivery
                             {"NOMBRECLIENTE", "Bar Pepe"},
                             {"RAZONSOCIALCLIENTE", "Pepe e Hijos SL"},
                             {"DOMICILIOCLIENTE", "Calle Mayor 12, esquina con la Plaza del Ayuntamie"},
                             {"LOCALIDADCLIENTE", "Burgos"},
                             {"CODIGOPOSTALCLIENTE", "09001"},
                             {"NIFCLIENTE", "B09000001"},
                             {"CAMBIODIVISA", 1.0},
                             {"IMPORTEBRUTO", 25.98},
                             {"IMPORTEDESCUENTOS", 0.27},
                             {"BASEIMPONIBLE", 25.71},
                             {"IMPORTEIVA", 4.62},
                             {"IMPORTERECARGO", 1.07},
                             {"IMPORTEPEDIDO", 31.40},
                             {"IMPORTECOMISIONES", 0.51},
                             {"PRECIOSCONIVA", 0},
                             {"APLICARIVASN", 1},
                             {"APLICARRECARGOSN", 1},
                             {"EMPRESA_ID", 1},
                             {"SERIEDOCUMENTO_ID", 2},
                             {"SERIEDOCUMENTO_CODIGO", "PV"},
                             {"FORMAPAGO_ID", 4},
                             {"ALMACEN_ID", 2},  // the central warehouse, not the truck
                             {"CLIENTE_ID", 50},
                             {"CLIENTE_CODIGO", "C50"},
                             {"DIVISA_ID", 2},
                             {"MONEDAEMPRESA_ID", 2},
                             {"REGIMENIVA_ID", 1},
                             {"RUTA_ID", 7},
                             // Set by the exchange database's trigger.
                             {"ESTADO2", "A"},
                             {"CONFIRMADOSN", 0},
                             {"PORTES_FIJOS", 0},
                             {"ACTUALIZARSN", 1},
                         });

    // One expected row per order line. Gross is quantity times price, e.g. 12 × 0.45 = 5.40, and
    // base is gross less the line discount, 5.40 − 5% = 5.13.
    struct Line {
        int number, article;
        double quantity, price, discount, vat, surcharge, gross, base, boxes;
    };
    const Line expected[] = {
        {1, 10, 12, 0.45, 5, 10.0, 1.4, 5.40, 5.13, 2},    // second band, with its discount
        {2, 11, 24, 0.65, 0, 21.0, 5.2, 15.60, 15.60, 1},  // the client's own price
        {3, 12, 3, 1.00, 0, 21.0, 5.2, 3.00, 3.00, 0},     // on offer that day
        {4, 10, 2, 0.99, 0, 10.0, 1.4, 1.98, 1.98, 0},     // priced by hand
    };
    // Lines are read in NUMEROLINEA order, which must match the input order and the order of
    // r.lineIds.
    auto lines =
        tx->query("SELECT * FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA_ID = ? ORDER BY NUMEROLINEA", {r.orderId});
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE("line " + std::to_string(e.number));
        EXPECT_EQ(lines[i]["IDLINEASPEDIDOVENTA"].asInt(), r.lineIds[i]);
        expectRow(lines[i],
                  {
                      {"NUMEROLINEA", e.number},
                      {"ARTICULO_ID", e.article},
                      {"CANTIDADPEDIDASTOCK1", e.quantity},
                      {"PRECIO", e.price},
                      {"DESCUENTO1", e.discount},
                      {"PORCENTAJEIVA", e.vat},
                      {"PORCENTAJERECARGO", e.surcharge},
                      {"IMPORTEBRUTO", e.gross},
                      {"BASEIMPONIBLE", e.base},
                      {"CANTIDADCAJAS", e.boxes},
                      {"ALMACEN_ID", 2},
                      {"FECHAENTREGA", Timestamp{2024, 5, 3}},
                      {"ARTICULO_PROMOCIONADO_SN", 0},
                      // Set by the procedure and the trigger: the client's tariff, to be delivered, for the tablet.
                      {"TARIFA_ID", 3},
                      {"TARIFA_CODIGO", "T3"},
                      {"ALBARANARLINEASN", 1},
                      {"ACTUALIZARSN", 1},
                  });
    }

    auto requests = tx->query(
        "SELECT IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
        "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES");
    ASSERT_EQ(requests.size(), 1u);
    // The order's request carries the order number as text, "41", in CODIGO.
    EXPECT_EQ(requests[0].values, (std::vector<Value>{r.requestId, "R", "PE", "41", 0, 0, 0}));
}

TEST_F(TabletOrderTest, ClientIsFoundByCodeBeforeIdAndEachOrderHasItsOwnNumberAndRequest) {
    struct Case {
        const char* client;
        int clientId;
        std::optional<std::int64_t> number;
        std::int64_t expectedNumber;
        std::size_t warnings;
    };
    // A client registered on the tablet: its id means nothing to the ERP yet.
    const auto newClient = tabletsim::writeNewClient(fb.conn(), {"N1", "Bar Nuevo", {}}).clientId;
    // Lookup tries the code first. "50" finds the client coded "50" (id 60), although client 50
    // exists; "80" matches no code and falls back to id 80. Numbers come from the series counter
    // (41, 42) unless given; after the explicit 100, the next is 101. The tablet-registered N1
    // gets 102 and one warning. The cases share one database, so each number depends on the ones
    // before it.
    const Case cases[] = {
        {"50", 60, {}, 41, 0},  // the code "50", not the client whose id is 50
        {"80", 80, {}, 42, 0},  // no such code: the id
        {"C80", 80, 100, 100, 0},
        {"C80", 80, {}, 101, 0},  // after the highest pending order
        {"N1", static_cast<int>(newClient), {}, 102, 1},
    };
    std::set<std::int64_t> requests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        OrderInput input;
        input.client = c.client;
        input.lines = {tabletsim::parseOrderLine("AGUA15:1:0.5")};
        input.date = date;
        input.number = c.number;
        const auto r = tabletsim::writeOrder(fb.conn(), input);
        EXPECT_EQ(r.number, c.expectedNumber);
        EXPECT_EQ(r.warnings.size(), c.warnings);
        auto tx = fb.conn().begin();
        EXPECT_EQ(tx->scalar("SELECT CLIENTE_ID FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {r.orderId}),
                  Value(c.clientId));
        requests.insert(r.requestId);
    }
    // Five distinct request ids: no order reuses another order's request.
    EXPECT_EQ(requests.size(), std::size(cases));
}

TEST_F(TabletOrderTest, UnknownOrUnpricedDataIsRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        const char* client;
        std::vector<const char*> lines;
        std::optional<std::string> series, warehouse;
        std::optional<std::int64_t> number;
        const char* named;  // the message names what is wrong
    };
    // Each refusal must be an InputError whose message names the offending value. "NADA" comes
    // after a valid line, so a late failure must also leave nothing written. C70 is refused for
    // its missing tariff even though its line has a hand-set price.
    const Case cases[] = {
        {"unknown client", "NADIE", {"AGUA15:1"}, {}, {}, {}, "NADIE"},
        {"unknown article after a good one", "C50", {"AGUA15:1", "NADA:1"}, {}, {}, {}, "NADA"},
        {"article without price", "C50", {"VINO75:1"}, {}, {}, {}, "VINO75"},
        {"client without tariff", "C70", {"AGUA15:1:1"}, {}, {}, {}, "C70"},
        {"unknown series", "C50", {"AGUA15:1"}, "ZZ", {}, {}, "ZZ"},
        {"unknown warehouse", "C50", {"AGUA15:1"}, {}, "ZZ9", {}, "ZZ9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrderInput input;
        input.client = c.client;
        for (const char* l : c.lines) input.lines.push_back(tabletsim::parseOrderLine(l));
        input.series = c.series;
        input.warehouse = c.warehouse;
        input.number = c.number;
        // Any exception other than InputError escapes the try and fails the test; a call that
        // returns is flagged as accepted.
        try {
            tabletsim::writeOrder(fb.conn(), input);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // After all six refusals, the order, line and request tables are still empty.
    for (const char* table : {"PEDIDOSVENTA", "LINEASPEDIDOVENTA", "PETICIONES"})
        EXPECT_EQ(fb.count(table), 0) << table;
}

TEST(TabletOrderLine, LinesAreArticleQuantityAndOptionalPrice) {
    struct Case {
        const char* text;
        const char* article;
        double quantity;
        std::optional<double> price;
    };
    const Case valid[] = {
        {"AGUA15:6", "AGUA15", 6, {}},
        {"AGUA15:2.5:0.99", "AGUA15", 2.5, 0.99},
        {"AGUA15:1:0", "AGUA15", 1, 0.0},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        const auto l = tabletsim::parseOrderLine(c.text);
        EXPECT_EQ(l.article, c.article);
        EXPECT_EQ(l.quantity, c.quantity);
        EXPECT_EQ(l.price, c.price);
    }
    // Accepted: a fractional quantity with '.', and a price of 0, which is kept as a price rather
    // than treated as none. Refused: missing or empty parts, non-numeric text, a zero or negative
    // quantity, a negative price, a fourth field, a comma as decimal mark, and "nan".
    for (const char* text : {"AGUA15", "AGUA15:", ":3", "AGUA15:x", "AGUA15:0", "AGUA15:-2", "AGUA15:1:", "AGUA15:1:-1",
                             "AGUA15:1:2:3", "AGUA15:1,5", "AGUA15:nan"})
        EXPECT_THROW(tabletsim::parseOrderLine(text), UsageError) << text;
}

}  // namespace
