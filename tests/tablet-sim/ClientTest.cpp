// New clients the tablet registers, read back as the server's new-client import reads them.

#include <gtest/gtest.h>

#include "TabletExchange.h"
#include "TabletSim.h"

using namespace v5;
using db::Timestamp;
using db::Value;
using tabletsim::ClientInput;

namespace {

// Each test gets a fresh exchange database through this fixture member, so ids, generator values
// and row counts start from the same seeded state every time.
class TabletClientTest : public ::testing::Test {
protected:
    test::TabletExchange fb;
};

TEST_F(TabletClientTest, NewClientLandsMarkedNewWithItsFieldsAndItsOwnRequest) {
    const ClientInput input{"N1",
                            "Bar Nuevo",
                            {{"telefono1", "600111222"},
                             {"DESCUENTO1", "5"},
                             {"FECHANACIMIENTO", "1980-02-03"},
                             {"RUTA_ID", "7"},
                             {"TARIFA_ID", "3"},
                             {"EMAIL2", ""}}};
    // Field names are given in any case ("telefono1", "DESCUENTO1") and every value as text. The
    // checks below show the text turned into the column's type: "5" becomes 5.0, "1980-02-03"
    // becomes a timestamp at midnight, and the empty EMAIL2 becomes a null rather than an empty
    // string.
    const auto r = tabletsim::writeNewClient(fb.conn(), input);

    auto tx = fb.conn().begin();
    // The seeded clients carry the ERP's ids; the tablet's own come from the generator.
    EXPECT_EQ(r.clientId, tx->scalar("SELECT GEN_ID(GENIDCLIENTES, 0) FROM RDB$DATABASE").asInt());
    // Exactly one row with CLIENTE_NUEVO_SN = 1 shows that only the registered client carries the
    // mark and the seeded clients were left alone.
    auto rows = tx->query("SELECT * FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1");
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0];
    const std::vector<std::pair<const char*, Value>> expected = {
        {"IDCLIENTES", r.clientId},
        {"CODIGO", "N1"},
        {"NOMBRE", "Bar Nuevo"},
        {"TELEFONO1", "600111222"},
        {"DESCUENTO1", 5.0},
        {"FECHANACIMIENTO", Timestamp{1980, 2, 3}},
        {"EMAIL2", nullptr},
        // Code and name follow the ids picked from the tablet's lists.
        {"RUTA_ID", 7},
        {"RUTA_CODIGO", "R7"},
        {"RUTA_NOMBRE", "Centro"},
        {"TARIFA_ID", 3},
        {"TARIFA_CODIGO", "T3"},
        {"TARIFA_NOMBRE", "Hosteleria"},
        // The tablet's defaults for what the agent left out.
        {"FORMAPAGO_ID", 1},
        {"MONEDA_ID", 2},
        {"NIF_EXTRANJERO", 0},
        {"BLOQUEADO_SN", 0},
        {"COPIASFACTURA", 1},
        {"ACTUALIZARSN", 0},
    };
    // The column name is streamed into each failure, so a mismatch says which column differs.
    for (const auto& [column, value] : expected) EXPECT_EQ(c[column], value) << column;
    // The registration date depends on when the test runs, so only its presence is checked.
    EXPECT_FALSE(c["FECHAALTACLIENTE"].isNull());

    auto requests = tx->query(
        "SELECT IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
        "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES");
    ASSERT_EQ(requests.size(), 1u);
    // One request per new client, with the client's code and every flag at 0.
    EXPECT_EQ(requests[0].values, (std::vector<Value>{r.requestId, "R", "CL", "N1", 0, 0, 0}));

    // The server answers a new-client request without marking it received; the next new
    // client must still reach it.
    tx->execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1");
    tx->commit();
    // A client with no extra fields takes all the defaults checked above.
    const auto second = tabletsim::writeNewClient(fb.conn(), {"N2", "Kiosco Nuevo", {}});
    EXPECT_NE(second.requestId, r.requestId);
    auto check = fb.conn().begin();
    // Only the second client's request is still unanswered, which shows a fresh request was
    // written rather than the answered one being reused.
    EXPECT_EQ(check->scalar("SELECT CODIGO FROM PETICIONES WHERE ACTUALIZADO_SN = 0"), Value("N2"));
}

TEST_F(TabletClientTest, BadFieldsAndTakenCodesAreRefusedAndNothingIsWritten) {
    enum class Error { Usage, Input };
    struct Case {
        const char* what;
        ClientInput input;
        Error error;
    };
    // InputError covers values the table cannot take and a code already in use; UsageError covers
    // a missing name and a column the command writes itself, such as CLIENTE_NUEVO_SN. "N1234567"
    // (eight characters) is too long for CODIGO and a 16-digit TELEFONO1 too long for its column.
    // The SQL-shaped field name must be refused like any other name that is not a column.
    const Case cases[] = {
        {"code already taken", {"C50", "Otro", {}}, Error::Input},
        {"code too long", {"N1234567", "Otro", {}}, Error::Input},
        {"no such column", {"N1", "Otro", {{"COLOR", "rojo"}}}, Error::Input},
        {"not a column name", {"N1", "Otro", {{"NOMBRE, CODIGO) VALUES ('x', 'y')--", "z"}}}, Error::Input},
        {"binary column", {"N1", "Otro", {{"IMAGEN_ESTABLECIMIENTO", "foto"}}}, Error::Input},
        {"number column", {"N1", "Otro", {{"DESCUENTO1", "cinco"}}}, Error::Input},
        {"whole number column", {"N1", "Otro", {{"RUTA_ID", "7.5"}}}, Error::Input},
        {"date column", {"N1", "Otro", {{"FECHANACIMIENTO", "ayer"}}}, Error::Input},
        {"text too long", {"N1", "Otro", {{"TELEFONO1", "1234567890123456"}}}, Error::Input},
        {"what the command sets", {"N1", "Otro", {{"CLIENTE_NUEVO_SN", "0"}}}, Error::Usage},
        {"no name", {"N1", "", {}}, Error::Usage},
    };
    const auto clients = fb.count("CLIENTES");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == Error::Usage)
            EXPECT_THROW(tabletsim::writeNewClient(fb.conn(), c.input), tabletsim::UsageError);
        else
            EXPECT_THROW(tabletsim::writeNewClient(fb.conn(), c.input), tabletsim::InputError);
    }
    // The counts are unchanged after all eleven attempts: no failing call leaves a client or a
    // request behind.
    EXPECT_EQ(fb.count("CLIENTES"), clients);
    EXPECT_EQ(fb.count("PETICIONES"), 0);
}

}  // namespace
