// Clients registered on a tablet into a copy of the stand-in ERP, on the real server.

#include <gtest/gtest.h>

#include "IntakeFixture.h"

using namespace v5;
using db::Value;

TEST(ClientCodes, TheNextCodeFollowsTheGreatestWholeNumber) {
    struct Case {
        std::vector<std::string> codes;
        std::string next;
    };
    for (const auto& c : std::vector<Case>{
             {{"27", "105", "99", "A12"}, "106"},  // as numbers, not as text
             {{"9", "10"}, "11"},
             {{}, "1"},
             {{"A1", "B-7", ""}, "1"},
             {{" 41 ", "007"}, "42"},
         }) {
        std::string all;
        for (const auto& code : c.codes) all += "'" + code + "' ";
        EXPECT_EQ(intake::nextClientCode(c.codes), c.next) << all;
    }
}

TEST(ClientImport, ANewClientGetsTheNextCodeOfTheSessionsGroupAndItsOrdersFollowIt) {
    test::IntakeFixture f;
    // The session's group 2 holds these codes; group 1 (with greater codes) is not looked at.
    f.datos.sesion.IdGrupoEmpresasSesion = 2;
    for (const char* code : {"27", "105", "99", "A12"})
        f.erpRun("INSERT INTO CLIENTES (CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (?, 'Cliente del grupo 2', 2)", {code});
    const auto tabletId = f.newClient("N1", "Bodega Nueva", {{"NIF", "B09999999"}, {"COMISION", ""}});
    ASSERT_EQ(tabletId, 1002) << "the id of an unrelated ERP client";
    f.order("N1", {"300001:6:2"}, 50);

    // Before its client is in the ERP the order waits: booked now it would go to client 1002.
    auto early = f.importOrders();
    EXPECT_TRUE(early.imported.empty());
    ASSERT_EQ(early.pending.size(), 1u);
    EXPECT_NE(early.pending[0].reason.find("N1"), std::string::npos) << early.pending[0].reason;

    auto clients = f.importClients();

    EXPECT_TRUE(clients.ok());
    ASSERT_EQ(clients.imported.size(), 1u);
    const auto& c = clients.imported[0];
    EXPECT_FALSE(c.updated);
    EXPECT_EQ(c.erpCodigo, "106");
    EXPECT_EQ(c.erpId, 5005) << "from the ERP's generator, after the four clients above";
    EXPECT_EQ(c.ordersRepointed, 1);
    auto erp = f.erpRows(
        "SELECT CODIGO, NOMBRE, NIF, GRUPOEMPRESAS, USUARIOALTA, FECHAALTA, COMISION "
        "FROM CLIENTES WHERE IDCLIENTES = ?",
        {c.erpId});
    ASSERT_EQ(erp.size(), 1u);
    EXPECT_EQ(erp[0]["CODIGO"].asText(), "106");
    EXPECT_EQ(erp[0]["NOMBRE"].asText(), "Bodega Nueva");
    EXPECT_EQ(erp[0]["NIF"].asText(), "B09999999");
    EXPECT_EQ(erp[0]["GRUPOEMPRESAS"].asInt(), 2);
    EXPECT_EQ(erp[0]["USUARIOALTA"].asInt(), 1);
    EXPECT_FALSE(erp[0]["FECHAALTA"].isNull());
    EXPECT_TRUE(erp[0]["COMISION"].isNull()) << "copied as the tablet has it";
    // The tablet's row keeps its own id and code, and is no longer new.
    auto tablet = f.exchangeRows("SELECT CODIGO, CLIENTE_NUEVO_SN FROM CLIENTES WHERE IDCLIENTES = ?", {tabletId});
    EXPECT_EQ(tablet[0][0].asText(), "N1");
    EXPECT_EQ(tablet[0][1].asInt(), 0);
    auto order = f.exchangeRows("SELECT CLIENTE_ID, CLIENTE_CODIGO FROM PEDIDOSVENTA");
    EXPECT_EQ(order[0][0].asInt(), c.erpId);
    EXPECT_EQ(order[0][1].asText(), "106");

    auto booked = f.importOrders();
    ASSERT_EQ(booked.imported.size(), 1u);
    EXPECT_EQ(f.erpRows("SELECT CLIENTE FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {booked.imported[0].erpId})[0][0]
                  .asInt(),
              c.erpId);

    // Nothing is left to create twice.
    EXPECT_TRUE(f.importClients().imported.empty());
    EXPECT_EQ(f.erpRows("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'Bodega Nueva'")[0][0].asInt(), 1);
}

TEST(ClientImport, ATabletIdThatIsAlsoALoadedClientsIdTakesInOnlyTheNewClient) {
    test::IntakeFixture f;
    // The exchange database holds no key on client ids: the tablet's next id is 1000,
    // which loaded client 10001 has too.
    f.exchangeRun("SET GENERATOR GENIDCLIENTES TO 999");
    ASSERT_EQ(f.newClient("N7", "Kiosco Nuevo"), 1000);
    f.order("10001", {"300001:6:2"}, 60);
    f.order("N7", {"400001:2:7"}, 61);

    auto clients = f.importClients();

    ASSERT_EQ(clients.imported.size(), 1u);
    const auto& c = clients.imported[0];
    EXPECT_EQ(c.CODIGO, "N7");
    EXPECT_FALSE(c.updated);
    EXPECT_EQ(c.erpCodigo, "10004");
    EXPECT_EQ(c.ordersRepointed, 1) << "only the new client's order";
    EXPECT_EQ(f.erpRows("SELECT NOMBRE FROM CLIENTES WHERE IDCLIENTES = 1000")[0][0].asText(), "Bar La Peña");
    EXPECT_EQ(f.erpRows("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'Kiosco Nuevo'")[0][0].asInt(), 1);

    auto orders = f.importOrders();
    ASSERT_EQ(orders.imported.size(), 2u);
    EXPECT_TRUE(orders.pending.empty());
    auto booked = f.erpRows("SELECT REFERENCIAPEDIDO, CLIENTE FROM PEDIDOSVENTA ORDER BY REFERENCIAPEDIDO");
    EXPECT_EQ(booked[0][1].asInt(), 1000);
    EXPECT_EQ(booked[1][1].asInt(), c.erpId);
}

TEST(ClientImport, ANewClientWithAnExistingCodeUpdatesThatClient) {
    test::IntakeFixture f;
    f.erpRun(
        "UPDATE CLIENTES SET FECHANACIMIENTO = '30.12.1899', FECHA_ALTA_CAJAS = '30.12.1899', "
        "FECHA_BAJA_CAJAS = '1.2.2024' WHERE IDCLIENTES = 1001");
    // The tablet gave its new client the code of ERP client 1001, which it does not hold.
    f.exchangeRun("DELETE FROM CLIENTES WHERE IDCLIENTES = 1001");
    f.newClient("10002", "Embajada Renovada", {{"TELEFONO1", "921000000"}, {"FECHANACIMIENTO", "1980-05-01"}});

    auto report = f.importClients();

    ASSERT_EQ(report.imported.size(), 1u);
    EXPECT_TRUE(report.imported[0].updated);
    EXPECT_EQ(report.imported[0].erpId, 1001);
    EXPECT_EQ(report.imported[0].erpCodigo, "10002");
    EXPECT_EQ(f.erpRows("SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = '10002'")[0][0].asInt(), 1);
    auto r = f.erpRows(
        "SELECT NOMBRE, TELEFONO1, USUARIOALTA, FECHANACIMIENTO, FECHA_ALTA_CAJAS, FECHA_BAJA_CAJAS "
        "FROM CLIENTES WHERE IDCLIENTES = 1001");
    EXPECT_EQ(r[0]["NOMBRE"].asText(), "Embajada Renovada");
    EXPECT_EQ(r[0]["TELEFONO1"].asText(), "921000000");
    EXPECT_EQ(r[0]["USUARIOALTA"].asInt(), 1);
    EXPECT_TRUE(r[0]["FECHANACIMIENTO"].isNull()) << "the zero date is cleared; the tablet's date never comes";
    EXPECT_TRUE(r[0]["FECHA_ALTA_CAJAS"].isNull());
    EXPECT_EQ(r[0]["FECHA_BAJA_CAJAS"].asTimestamp(), (db::Timestamp{2024, 2, 1}));
}

TEST(ClientImport, NoNewClientIsSuccessAndAFailingOneStaysNewWhileTheOthersGoIn) {
    test::IntakeFixture f;
    EXPECT_TRUE(f.importClients().ok()) << "nothing to take in is not a failure";

    f.newClient("N1", "Sin Nombre en el ERP");
    f.newClient("N2", "Bar Correcto");
    // The ERP refuses a client without a name.
    f.exchangeRun("UPDATE CLIENTES SET NOMBRE = ' ' WHERE CODIGO = 'N1'");

    auto report = f.importClients();

    EXPECT_FALSE(report.ok());
    ASSERT_EQ(report.pending.size(), 1u);
    EXPECT_EQ(report.pending[0].CODIGO, "N1");
    ASSERT_EQ(report.imported.size(), 1u);
    EXPECT_EQ(report.imported[0].CODIGO, "N2");
    EXPECT_EQ(f.exchangeRows("SELECT CLIENTE_NUEVO_SN FROM CLIENTES WHERE CODIGO = 'N1'")[0][0].asInt(), 1);
    auto messages = f.ports.callsOf("dialogs");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].arguments.at(0).rfind("DatosVentas.tCliente.Post; = ", 0), 0u) << messages[0].text();
    auto titles = f.logTitles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NE(titles[0].find("   Error DatosVentas.IBSQLUpdate.ExecQuery ->"), std::string::npos) << titles[0];
    EXPECT_EQ(f.erpRows("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'Bar Correcto'")[0][0].asInt(), 1);
}
