// The two procedures tablets call in the Firebird exchange database, on the real server.

#include <gtest/gtest.h>

#include <algorithm>

#include "ExchangeDatabases.h"
#include "ExpectedColumns.h"

using namespace v5;
using db::StoredProcedure;
using db::Timestamp;
using db::Value;

namespace {

class ExchangeProcedureTest : public ::testing::Test {
protected:
    test::ExchangeFirebird fb;
    // Declared after fb, so it is opened on an already attached connection and destroyed before
    // it; no test in this file commits it.
    std::unique_ptr<db::Transaction> tx = fb.conn().begin();
};

// Reads both procedures' signatures from the server and compares them with the expected column
// lists and with a table of parameter types.
TEST_F(ExchangeProcedureTest, ProceduresTakeTheParametersTabletsPass) {
    // The order-line procedure takes the line's columns, numbering to promotion flag.
    std::vector<std::string> lineInputs;
    for (const auto& t : test::expectedTables())
        if (t.name == "LINEASPEDIDOVENTA") {
            // The inputs are the run of order-line columns from NUMEROLINEA through
            // ARTICULO_PROMOCIONADO_SN, in table order, each with PAR in front, so NUMEROLINEA
            // becomes PARNUMEROLINEA.
            auto first = std::find(t.firebird.begin(), t.firebird.end(), "NUMEROLINEA");
            auto last = std::find(t.firebird.begin(), t.firebird.end(), "ARTICULO_PROMOCIONADO_SN");
            ASSERT_NE(last, t.firebird.end());
            // The <= keeps ARTICULO_PROMOCIONADO_SN itself in the list.
            for (auto it = first; it <= last; ++it) lineInputs.push_back("PAR" + *it);
        }
    StoredProcedure line(*tx, "PRINSERTARLINEAPEDIDOVENTA");
    // Neither procedure is selectable: one execution fills its single output parameter, the id of
    // the row it wrote or found.
    EXPECT_FALSE(line.selectable());
    EXPECT_EQ(line.inputNames(), lineInputs);
    EXPECT_EQ(line.outputNames(), std::vector<std::string>{"PARIDLINEAPEDIDOVENTA"});

    StoredProcedure request(*tx, "PRINSERTARPETICION");
    EXPECT_FALSE(request.selectable());
    EXPECT_EQ(request.inputNames(),
              (std::vector<std::string>{"PARFECHA_PETICION", "PARTIPO_PETICION", "PARCLASE_PETICION", "PARCODIGO",
                                        "PARTODOS_SN", "PARDIA_RUTA", "PARACTUALIZADO_SN", "PARRECIBIDO_SN"}));
    EXPECT_EQ(request.outputNames(), std::vector<std::string>{"PARIDPETICION"});

    // Types (Firebird type code, length) where they are not simply the column's.
    struct Case {
        const char* procedure;
        const char* parameter;
        int type;
        int length;
    };
    // Each entry is checked against the system tables, so a changed parameter type fails here even
    // when the names still match.
    const Case cases[] = {
        {"PRINSERTARLINEAPEDIDOVENTA", "PARESTADO", 37, 1},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARTIPODEVOLUCION", 37, 2},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARFECHAENTREGA", 35, 8},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARALBARANARLINEASN", 8, 4},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARARTICULO_PROMOCIONADO_SN", 8, 4},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARNOMBREARTICULO", 37, 1024},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARPRECIO", 27, 8},
        {"PRINSERTARLINEAPEDIDOVENTA", "PARIDLINEAPEDIDOVENTA", 8, 4},
        {"PRINSERTARPETICION", "PARFECHA_PETICION", 35, 8},
        {"PRINSERTARPETICION", "PARTIPO_PETICION", 14, 1},
        {"PRINSERTARPETICION", "PARCLASE_PETICION", 14, 2},
        {"PRINSERTARPETICION", "PARCODIGO", 37, 25},
        {"PRINSERTARPETICION", "PARDIA_RUTA", 7, 2},
        {"PRINSERTARPETICION", "PARIDPETICION", 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        // A parameter's type and length live on the domain it is declared through, which
        // RDB$FIELD_SOURCE names in RDB$FIELDS.
        auto rows = tx->query(
            "SELECT F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH FROM RDB$PROCEDURE_PARAMETERS P "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
            "WHERE P.RDB$PROCEDURE_NAME = ? AND P.RDB$PARAMETER_NAME = ?",
            {c.procedure, c.parameter});
        // Exactly one row, so a misspelt procedure or parameter name fails here instead of
        // indexing an empty result.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values, (std::vector<Value>{c.type, c.length}));
    }
}

// Calls PRINSERTARPETICION repeatedly and checks that a pending request with the same type, class,
// code and all-flag is returned, not stored again.
TEST_F(ExchangeProcedureTest, PendingRequestIsReturnedInsteadOfWrittenTwice) {
    struct Call {
        const char* what;
        Timestamp date;
        const char* type;
        const char* kind;
        const char* code;
        int all, day;                    // 8: the whole week (the column takes 1 to 31)
        int sameAs;                      // index of the earlier call whose request comes back; -1: a new request
        bool receiveAfterwards = false;  // the server marks it received
    };
    const Timestamp morning{2024, 5, 2, 9, 30, 15, 0}, noon{2024, 5, 2, 12, 0, 0, 0};
    // Traced: call 1 differs from call 0 only in date and route day and gets call 0's id, so those
    // two are not part of the match. Calls 2 to 4 differ in the all-flag, class or type and are
    // new. Call 5 is new and then marked received, so call 6, identical to it, is new too. Call 7
    // again returns call 0's id.
    const Call calls[] = {
        {"articles, all", morning, "E", "AR", "", 1, 8, -1},
        {"again, another day and time", noon, "E", "AR", "", 1, 3, 0},
        {"not all", morning, "E", "AR", "", 0, 8, -1},
        {"other class", morning, "E", "CL", "", 1, 8, -1},
        {"other type", morning, "R", "AR", "", 1, 8, -1},
        {"other code", morning, "E", "AR", "C1", 1, 8, -1, true},
        {"code again, once received", morning, "E", "AR", "C1", 1, 8, -1},
        {"the first again", noon, "E", "AR", "", 1, 5, 0},
    };
    std::vector<std::int64_t> ids;
    std::int64_t newRequests = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        // GEN_ID with a step of 0 reads the generator without advancing it, so a new request must
        // take exactly this value plus one.
        const auto generator = tx->scalar("SELECT GEN_ID(GENIDPETICIONES, 0) FROM RDB$DATABASE").asInt();
        StoredProcedure p(*tx, "PRINSERTARPETICION");
        p.set("PARFECHA_PETICION", c.date).set("PARTIPO_PETICION", c.type).set("PARCLASE_PETICION", c.kind);
        p.set("PARCODIGO", c.code).set("PARTODOS_SN", c.all).set("PARDIA_RUTA", c.day);
        p.set("PARACTUALIZADO_SN", 0).set("PARRECIBIDO_SN", 0);
        p.execute();
        // The output parameter holds either the new id or the pending request's id.
        const auto id = p.get("PARIDPETICION").asInt();
        if (c.sameAs < 0) {
            EXPECT_EQ(id, generator + 1);
            ++newRequests;
        } else {
            // sameAs must name an earlier call, because ids only holds the calls already made.
            EXPECT_EQ(id, ids[c.sameAs]);
        }
        ids.push_back(id);
        // Once received, a request no longer counts as pending, which is what makes call 6 write a
        // new row.
        if (c.receiveAfterwards) tx->execute("UPDATE PETICIONES SET RECIBIDO_SN = 1 WHERE IDPETICIONES = ?", {id});
    }
    // Six calls create a request, so the table holds six rows; any duplicate write would raise the
    // count.
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM PETICIONES").asInt(), newRequests);
    // The pending request stays as first written, with its time of day.
    auto first = tx->query(
        "SELECT FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
        "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES WHERE IDPETICIONES = ?",
        {ids[0]});
    ASSERT_EQ(first.size(), 1u);
    // The first request keeps the morning date and day 8, not the noon date or the days 3 and 5
    // that the matching calls sent.
    EXPECT_EQ(first[0].values, (std::vector<Value>{morning, "E", "AR", "", 1, 8, 0, 0}));
}

TEST_F(ExchangeProcedureTest, OrderLinesAreNumberedPerOrderAndTakeTheClientsTariff) {
    // Client 50 carries tariff 7, which lines written without a tariff must take.
    tx->execute(
        "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE) "
        "VALUES (50, 'C50', 'Bar Pepe', 7, 'T7', 'Tarifa 7')");
    // Both orders belong to client 50; each order's number equals its id.
    for (int order : {900, 901})
        tx->execute(
            "INSERT INTO PEDIDOSVENTA (IDPEDIDOSVENTA, NUMERO, FECHAPEDIDO, NOMBRECLIENTE, CLIENTE_ID) "
            "VALUES (?, ?, '2024-05-02', 'Bar Pepe', 50)",
            {order, order});
    const Timestamp delivery{2024, 5, 3, 8, 15, 30, 0};
    struct Call {
        int order;
        std::vector<Value> tariff;  // given
        int expectedNumber;
        std::vector<Value> expectedTariff;
    };
    const Call calls[] = {
        {900, {nullptr, nullptr, nullptr}, 1, {7, "T7", "Tarifa 7"}},
        {900, {3, "T3", "Tarifa 3"}, 2, {3, "T3", "Tarifa 3"}},
        {901, {nullptr, nullptr, nullptr}, 1, {7, "T7", "Tarifa 7"}},
        {900, {nullptr, nullptr, nullptr}, 3, {7, "T7", "Tarifa 7"}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(std::to_string(c.order) + "/" + std::to_string(c.expectedNumber));
        StoredProcedure p(*tx, "PRINSERTARLINEAPEDIDOVENTA");
        p.set("PARPEDIDOVENTA_ID", c.order).set("PARNUMEROLINEA", 99);  // the number the tablet gives is not used
        p.set("PARNOMBREARTICULO", "Agua 1,5 l").set("PARCANTIDADPEDIDASTOCK1", 6.0).set("PARESTADO", "A");
        p.set("PARFECHAENTREGA", delivery).set("PARALBARANARLINEASN", 0);
        p.set("PARARTICULO_ID", 1).set("PARIVA_ID", 1).set("PARALMACEN_ID", 1);
        // Three nulls make the line fall back on the client's tariff; a given tariff is stored
        // unchanged.
        p.set("PARTARIFA_ID", c.tariff[0]).set("PARTARIFA_CODIGO", c.tariff[1]).set("PARTARIFA_NOMBRE", c.tariff[2]);
        p.execute();
        // The output parameter is the id of the line written, used here to read that row back.
        auto rows = tx->query(
            "SELECT PEDIDOVENTA_ID, NUMEROLINEA, NOMBREARTICULO, CANTIDADPEDIDASTOCK1, ESTADO, "
            "FECHAENTREGA, ALBARANARLINEASN, ACTUALIZARSN, TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE "
            "FROM LINEASPEDIDOVENTA WHERE IDLINEASPEDIDOVENTA = ?",
            {p.get("PARIDLINEAPEDIDOVENTA")});
        ASSERT_EQ(rows.size(), 1u);
        // ALBARANARLINEASN was sent as 0 and ACTUALIZARSN not at all, yet both read back as 1.
        std::vector<Value> expected = {c.order, c.expectedNumber, "Agua 1,5 l", 6.0, "A", delivery, 1, 1};
        expected.insert(expected.end(), c.expectedTariff.begin(), c.expectedTariff.end());
        EXPECT_EQ(rows[0].values, expected);
    }
}

}  // namespace
