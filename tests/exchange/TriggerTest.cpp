// The before-insert triggers, keys and computed columns of the Firebird exchange database,
// on the real server: what a tablet's inserts and the server's deletes find there.

#include <gtest/gtest.h>

#include "ExchangeDatabases.h"

using namespace v5;
using db::Value;

namespace {

// The helpers all work in the fixture's single uncommitted transaction, so rows from one helper
// are visible to the next.
class FirebirdExchangeTest : public ::testing::Test {
protected:
    test::ExchangeFirebird fb;
    std::unique_ptr<db::Transaction> tx = fb.conn().begin();

    std::int64_t generator(const std::string& name) {
        // Step 0 reads the generator without advancing it; the name is pasted into the SQL, so
        // callers pass fixed generator names only.
        return tx->scalar("SELECT GEN_ID(" + name + ", 0) FROM RDB$DATABASE").asInt();
    }
    // Inserts one row and returns its id as the triggers left it.
    Value insert(const std::string& table, const std::string& idColumn, const std::string& columns,
                 const std::string& values, const std::vector<Value>& params = {}) {
        // RETURNING reads the id after the before-insert triggers ran, so it shows a replaced id
        // rather than the one sent.
        return tx->scalar("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ") RETURNING " + idColumn,
                          params);
    }
    void insertClient(int id, int tariff) {
        // For client 50 with tariff 7 this writes code C50, tariff code T7 and tariff name "Tarifa
        // 7".
        const auto n = std::to_string(tariff);
        tx->execute(
            "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE) "
            "VALUES (?, ?, 'Bar Pepe', ?, ?, ?)",
            {id, "C" + std::to_string(id), tariff, "T" + n, "Tarifa " + n});
    }
    void insertOrder(int id, int client) {
        tx->execute(
            "INSERT INTO PEDIDOSVENTA (IDPEDIDOSVENTA, NUMERO, FECHAPEDIDO, NOMBRECLIENTE, CLIENTE_ID) "
            "VALUES (?, ?, '2024-05-02', 'Bar Pepe', ?)",
            {id, id, client});
    }
    // The columns a line needs besides its tariff; callers pass 1 for the article, VAT and
    // warehouse.
    static constexpr const char* kLineColumns = "PEDIDOVENTA_ID, ARTICULO_ID, IVA_ID, ALMACEN_ID";
};

TEST_F(FirebirdExchangeTest, RowsWithoutAnIdTakeTheNextValueOfTheirGenerator) {
    struct Case {
        const char* table;
        const char* id;
        const char* generator;
        bool alsoZero;  // an id of 0 is replaced too
        const char* columns;
        const char* values;
    };
    const Case cases[] = {
        {"ALBARANESVENTA", "IDALBARANESVENTA", "GENIDALBARANESVENTA", false, "FECHAALBARAN, NOMBRECLIENTE",
         "'2024-05-02', 'Bar Pepe'"},
        {"ARTICULOS", "IDARTICULOS", "GENIDARTICULOS", true,
         "CODIGO, NOMBRE, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, IVA_NOMBRE", "'A1', 'Agua', 1, 1, 'G', 'General'"},
        {"CLIENTES", "IDCLIENTES", "GENIDCLIENTES", true, "CODIGO, NOMBRE", "'C1', 'Bar Pepe'"},
        {"CLIENTES_CONSUMOS", "IDCLIENTES_CONSUMOS", "GENIDCLIENTESCONSUMOS", true,
         "CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE",
         "1, 'C1', 'Bar Pepe', 1, 'A1', 'Agua'"},
        {"CLIENTES_CONTACTOS", "IDCLIENTES_CONTACTOS", "GENIDPERSONASCONTACTO", true,
         "CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE", "1, 'C1', 'Bar Pepe'"},
        {"CLIENTES_DIRECCIONESENVIO", "IDDIRECCIONESENVIO", "GENIDDIRECCIONESENVIO", false,
         "CLIENTE_ID, CLIENTE_CODIGO, CLIENTE_NOMBRE", "1, 'C1', 'Bar Pepe'"},
        {"CLIENTES_NOTAS", "IDCLIENTES_NOTAS", "GENIDCLIENTESNOTAS", false, "CLIENTE_ID", "1"},
        {"EMPRESAS", "IDEMPRESAS", "GENIDEMPRESAS", false, "CODIGO, NOMBRE", "'E1', 'Empresa'"},
        {"FAMILIASARTICULOS", "IDFAMILIASARTICULOS", "GENIDFAMILIASARTICULOS", false, "CODIGO, NOMBRE",
         "'F1', 'Aguas'"},
        {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "GENIDLINEASALBARANVENTA", false,
         "ARTICULO_ID, IVA_ID, ALMACEN_ID", "1, 1, 1"},
        {"LINEASPEDIDOVENTA", "IDLINEASPEDIDOVENTA", "GENIDLINEASPEDIDOVENTA", false,
         "PEDIDOVENTA_ID, ARTICULO_ID, IVA_ID, ALMACEN_ID, TARIFA_ID", "900, 1, 1, 1, 1"},
        {"PEDIDOSVENTA", "IDPEDIDOSVENTA", "GENIDPEDIDOSVENTA", false, "FECHAPEDIDO, NOMBRECLIENTE",
         "'2024-05-02', 'Bar Pepe'"},
        {"PETICIONES", "IDPETICIONES", "GENIDPETICIONES", true, "CODIGO", "''"},
        {"PROMOCIONES", "IDPROMOCIONES", "GENIDPROMOCIONES", false, "NOMBRE", "'Verano'"},
        {"PROMOCIONES_ARTICULOS_PROM", "IDPROMOCIONES_ARTICULOS_PROM", "GENIDPROM_ARTICULOS_PROM", false,
         "PROMOCION_ID, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE", "1, 1, 'A1', 'Agua'"},
        {"PROMOCIONES_ARTICULOS_REG", "IDPROMOCIONES_ARTICULOS_REG", "GENIDPROM_ARTICULOS_REG", false,
         "PROMOCION_ID, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE", "1, 1, 'A1', 'Agua'"},
        {"RUTAS", "IDRUTAS", "GENIDRUTAS", false, "CODIGO, NOMBRE", "'R1', 'Ruta'"},
        {"SERIESDOCUMENTOS", "IDSERIESDOCUMENTOS", "GENIDSERIESDOCUMENTOS", false, "CODIGO, NOMBRE", "'S1', 'Serie'"},
        {"TARIFAS", "IDTARIFAS", "GENIDTARIFAS", false, "CODIGO, NOMBRE", "'T1', 'Tarifa'"},
        {"TARIFASARTICULOS", "IDTARIFASARTICULOS", "GENIDTARIFASARTICULOS", false,
         "ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE", "1, 'A1', 'Agua'"},
        {"TARIFASFAMILIAS", "IDTARIFASFAMILIAS", "GENIDTARIFASFAMILIAS", true, "FAMILIA_ID", "1"},
    };
    // The order line case refers to order 900, and a line cannot be written without its order.
    insertOrder(900, 1);  // for the order line
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string columns = std::string(c.id) + ", " + c.columns;
        const std::string values = std::string("?, ") + c.values;

        auto next = generator(c.generator) + 1;
        // A null id takes the next value, and the generator advances by exactly one.
        EXPECT_EQ(insert(c.table, c.id, columns, values, {nullptr}), Value(next));
        EXPECT_EQ(generator(c.generator), next);

        next = generator(c.generator) + 1;
        // For alsoZero tables 0 becomes the next value; elsewhere 0 is stored as is.
        EXPECT_EQ(insert(c.table, c.id, columns, values, {0}), Value(c.alsoZero ? next : 0));

        // The ERP's own ids stay, and use no generator value.
        auto before = generator(c.generator);
        // 4711 is written once per table, so it never collides with itself.
        EXPECT_EQ(insert(c.table, c.id, columns, values, {4711}), Value(4711));
        EXPECT_EQ(generator(c.generator), before);
    }
}

TEST_F(FirebirdExchangeTest, TriggersFillWhatIsLeftNullAndForceWhatTheTabletMustSendBack) {
    struct Case {
        const char* what;
        const char* table;
        const char* id;
        const char* columns;
        const char* values;
        const char* checked;
        std::vector<Value> expected;
    };
    // Flags left null get a default, but some flags are forced: ALBARANARLINEASN and ACTUALIZARSN
    // come back 1 from 0, while a note keeps the 0 it was given.
    const Case cases[] = {
        {"delivery note with nulls",
         "ALBARANESVENTA",
         "IDALBARANESVENTA",
         "FECHAALBARAN, NOMBRECLIENTE, ESTADO_CONFIRMACION, ESTADO_TRANSPORTE, ESTADO_LISTOFACTURAR, "
         "INCIDENCIASTRANSPORTESN, PORTES_FIJOS, NIF_EXTRANJERO, ESTADO_EDI, TIPORETENCIONIRPF, "
         "TIPORETENCIONIRPF_2, TIPORETENCIONIRPF_3",
         "'2024-05-02', 'Bar Pepe', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
         "ESTADO_CONFIRMACION, ESTADO_TRANSPORTE, ESTADO_LISTOFACTURAR, INCIDENCIASTRANSPORTESN, PORTES_FIJOS, "
         "NIF_EXTRANJERO, ESTADO_EDI, TIPORETENCIONIRPF, TIPORETENCIONIRPF_2, TIPORETENCIONIRPF_3",
         {0, 0, 0, 0, 0, 0, "I", "A", "A", "A"}},
        {"client with a null foreign-id flag",
         "CLIENTES",
         "IDCLIENTES",
         "CODIGO, NOMBRE, NIF_EXTRANJERO",
         "'C1', 'Bar Pepe', NULL",
         "NIF_EXTRANJERO",
         {0}},
        {"note with nulls",
         "CLIENTES_NOTAS",
         "IDCLIENTES_NOTAS",
         "CLIENTE_ID, ACTUALIZARSN, TIPO_NOTA",
         "1, NULL, NULL",
         "ACTUALIZARSN, TIPO_NOTA",
         {1, 0}},
        {"note with values",
         "CLIENTES_NOTAS",
         "IDCLIENTES_NOTAS",
         "CLIENTE_ID, ACTUALIZARSN, TIPO_NOTA",
         "1, 0, 2",
         "ACTUALIZARSN, TIPO_NOTA",
         {0, 2}},
        {"order with nulls",
         "PEDIDOSVENTA",
         "IDPEDIDOSVENTA",
         "FECHAPEDIDO, NOMBRECLIENTE, ESTADO2, CONFIRMADOSN, XML_ENVIADO_SN, PORTES_FIJOS, ACTUALIZARSN",
         "'2024-05-02', 'Bar Pepe', NULL, NULL, NULL, NULL, 0",
         "ESTADO2, CONFIRMADOSN, XML_ENVIADO_SN, PORTES_FIJOS, ACTUALIZARSN",
         {"A", 0, 0, 0, 1}},
        {"order without flags, to be taken by the next order request",
         "PEDIDOSVENTA",
         "IDPEDIDOSVENTA",
         "FECHAPEDIDO, NOMBRECLIENTE",
         "'2024-05-02', 'Bar Pepe'",
         "XML_ENVIADO_SN, ACTUALIZARSN",
         {0, 1}},
        {"order line marked not to deliver",
         "LINEASPEDIDOVENTA",
         "IDLINEASPEDIDOVENTA",
         "PEDIDOVENTA_ID, ARTICULO_ID, IVA_ID, ALMACEN_ID, TARIFA_ID, ALBARANARLINEASN, ACTUALIZARSN",
         "900, 1, 1, 1, 1, 0, 0",
         "ALBARANARLINEASN, ACTUALIZARSN",
         {1, 1}},
        {"order line with null flags",
         "LINEASPEDIDOVENTA",
         "IDLINEASPEDIDOVENTA",
         "PEDIDOVENTA_ID, ARTICULO_ID, IVA_ID, ALMACEN_ID, TARIFA_ID, ALBARANARLINEASN, ACTUALIZARSN",
         "900, 1, 1, 1, 1, NULL, NULL",
         "ALBARANARLINEASN, ACTUALIZARSN",
         {1, 1}},
    };
    insertOrder(900, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without parameters the values are literals in the SQL; the returned id locates the row.
        auto id = insert(c.table, c.id, c.columns, c.values);
        auto rows =
            tx->query(std::string("SELECT ") + c.checked + " FROM " + c.table + " WHERE " + c.id + " = ?", {id});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values, c.expected);
    }
}

TEST_F(FirebirdExchangeTest, OrderLineWithoutTariffTakesTheTariffOfTheOrdersClient) {
    // Client 51 has another tariff; the line must take 7 from order 900's client, not any client's
    // tariff.
    insertClient(50, 7);
    insertClient(51, 8);
    insertOrder(900, 50);
    struct Case {
        const char* what;
        std::vector<Value> tariff;  // given
        std::vector<Value> expected;
    };
    const Case cases[] = {
        {"no tariff", {nullptr, nullptr, nullptr}, {7, "T7", "Tarifa 7"}},
        {"own tariff", {3, "T3", "Tarifa 3"}, {3, "T3", "Tarifa 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order id first, then the three tariff values for the last three placeholders.
        std::vector<Value> params = {900};
        params.insert(params.end(), c.tariff.begin(), c.tariff.end());
        auto id = insert("LINEASPEDIDOVENTA", "IDLINEASPEDIDOVENTA",
                         std::string(kLineColumns) + ", TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE", "?, 1, 1, 1, ?, ?, ?",
                         params);
        auto rows = tx->query(
            "SELECT TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE FROM LINEASPEDIDOVENTA "
            "WHERE IDLINEASPEDIDOVENTA = ?",
            {id});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values, c.expected);
    }
}

TEST_F(FirebirdExchangeTest, DeletingAnOrderDeletesItsLinesOnly) {
    insertOrder(900, 1);
    insertOrder(901, 1);
    // Two lines for order 900 and one for 901.
    for (int order : {900, 900, 901})
        insert("LINEASPEDIDOVENTA", "IDLINEASPEDIDOVENTA", std::string(kLineColumns) + ", TARIFA_ID", "?, 1, 1, 1, 1",
               {order});
    // Only the order row counts as affected, yet its lines go with it.
    EXPECT_EQ(tx->execute("DELETE FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = 900"), 1u);
    auto rows = tx->query("SELECT PEDIDOVENTA_ID, COUNT(*) FROM LINEASPEDIDOVENTA GROUP BY 1");
    ASSERT_EQ(rows.size(), 1u);
    // Only order 901's single line remains.
    EXPECT_EQ(rows[0].values, (std::vector<Value>{901, 1}));
    // A line needs its order.
    EXPECT_THROW(insert("LINEASPEDIDOVENTA", "IDLINEASPEDIDOVENTA", std::string(kLineColumns) + ", TARIFA_ID",
                        "900, 1, 1, 1, 1"),
                 db::DbError);
}

TEST_F(FirebirdExchangeTest, AlcoholTaxColumnsAreComputedWithNullsAsZero) {
    struct Case {
        Value quantity, taxPrice, grade, capacity;
        double unit, total;
    };
    // Traced: unit is grade × capacity × tax price × 0.0001 and total is quantity × unit; 40 × 0.7
    // × 10 × 0.0001 = 0.028 and × 2 = 0.056. A null quantity still gives the unit, while a null
    // grade makes both 0.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 0.0, 0.0},
        {2.0, 10.0, 40.0, 0.7, 0.028, 0.056},
        {nullptr, 10.0, 40.0, 0.7, 0.028, 0.0},
        {2.0, 10.0, nullptr, 0.7, 0.0, 0.0},
        {3.0, 8.5, 5.5, 0.33, 5.5 * 0.33 * 8.5 * 0.0001, 3.0 * 5.5 * 0.33 * 8.5 * 0.0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        auto id = insert("LINEASALBARANVENTA", "IDLINEASALBARANVENTA",
                         "ARTICULO_ID, IVA_ID, ALMACEN_ID, ALCOHOL_CANTIDAD, ALCOHOL_PRECIOIMPUESTO, ALCOHOL_GRADO, "
                         "ALCOHOL_CAPACIDAD",
                         "1, 1, 1, ?, ?, ?, ?", {c.quantity, c.taxPrice, c.grade, c.capacity});
        auto rows = tx->query(
            "SELECT ALCOHOL_UNIDAD, ALCOHOL_TOTAL FROM LINEASALBARANVENTA "
            "WHERE IDLINEASALBARANVENTA = ?",
            {id});
        ASSERT_EQ(rows.size(), 1u);
        // Even with all four inputs null the columns are 0, never null.
        ASSERT_FALSE(rows[0][0].isNull());
        ASSERT_FALSE(rows[0][1].isNull());
        EXPECT_NEAR(rows[0][0].asDouble(), c.unit, 1e-12);
        EXPECT_NEAR(rows[0][1].asDouble(), c.total, 1e-12);
    }
}

TEST_F(FirebirdExchangeTest, DatesKeepTheTimeOfDay) {
    // taken has a non-zero sub-second part, which must read back exactly along with the time of
    // day.
    const db::Timestamp taken{2024, 5, 2, 17, 45, 30, 1200}, delivery{2024, 5, 3, 8, 15, 0, 0};
    auto id = insert("PEDIDOSVENTA", "IDPEDIDOSVENTA", "FECHAPEDIDO, FECHAENTREGA, NOMBRECLIENTE", "?, ?, 'Bar Pepe'",
                     {taken, delivery});
    auto rows = tx->query("SELECT FECHAPEDIDO, FECHAENTREGA FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {id});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].asTimestamp(), taken);
    EXPECT_EQ(rows[0][1].asTimestamp(), delivery);
}

}  // namespace
