// Clients registered on a tablet into a copy of the stand-in ERP, on the real server.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <set>

#include "IntakeFixture.h"
#include "loaders/clients/DatosClientes.h"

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

// The tablet keeps knowing a client it registered by its own id and code, and writes its
// later orders so. They go to the ERP client it became, through the record the import kept,
// which a full client update (emptying the tablet's tables) leaves alone; but only while
// that ERP client still has the code it was given.
TEST(ClientImport, OrdersWrittenAfterTheClientsImportGoToTheErpClientItBecame) {
    test::IntakeFixture f;
    const auto tabletId = f.newClient("N1", "Bodega Nueva");
    auto clients = f.importClients();
    ASSERT_EQ(clients.imported.size(), 1u);
    const auto& c = clients.imported[0];
    EXPECT_EQ(c.ordersRepointed, 0);
    auto kept =
        f.exchangeRows("SELECT TABLETA_ID, TABLETA_CODIGO, ERP_ID, ERP_CODIGO, FECHA FROM CLIENTES_TABLETA_ERP");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["TABLETA_ID"].asInt(), tabletId);
    EXPECT_EQ(kept[0]["TABLETA_CODIGO"].asText(), "N1");
    EXPECT_EQ(kept[0]["ERP_ID"].asInt(), c.erpId);
    EXPECT_EQ(kept[0]["ERP_CODIGO"].asText(), c.erpCodigo);
    EXPECT_FALSE(kept[0]["FECHA"].isNull());

    f.order("N1", {"300001:6:2"}, 70);
    f.order("N1", {"400001:1:7"}, 71);
    auto order = f.exchangeRows("SELECT CLIENTE_ID, CLIENTE_CODIGO FROM PEDIDOSVENTA WHERE NUMERO = 70");
    ASSERT_EQ(order[0][0].asInt(), tabletId) << "the tablet's own pair";
    // A full client update empties the tablet's tables.
    for (const auto& d : loaders::ClientLoader::catalogue())
        if (!d.emptying.empty()) f.exchangeRun(d.emptying);
    ASSERT_TRUE(f.exchangeRows("SELECT IDCLIENTES FROM CLIENTES").empty());
    // Number 71 waits: its ERP client no longer has the code it was given.
    f.erpRun("UPDATE CLIENTES SET CODIGO = 'X9' WHERE IDCLIENTES = ?", {c.erpId});
    f.exchangeRun("UPDATE PEDIDOSVENTA SET XML_ENVIADO_SN = 1 WHERE NUMERO = 70");
    auto waiting = f.importOrders();
    EXPECT_TRUE(waiting.imported.empty());
    ASSERT_EQ(waiting.pending.size(), 1u);
    EXPECT_NE(waiting.pending[0].reason.find("ahora es el X9"), std::string::npos) << waiting.pending[0].reason;

    f.erpRun("UPDATE CLIENTES SET CODIGO = ? WHERE IDCLIENTES = ?", {c.erpCodigo, c.erpId});
    f.exchangeRun("UPDATE PEDIDOSVENTA SET XML_ENVIADO_SN = 0 WHERE NUMERO = 70");
    auto booked = f.importOrders();
    ASSERT_EQ(booked.imported.size(), 2u);
    EXPECT_TRUE(booked.pending.empty());
    for (const auto& o : booked.imported) {
        EXPECT_TRUE(o.clientMapped);
        EXPECT_EQ(f.erpRows("SELECT CLIENTE FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {o.erpId})[0][0].asInt(),
                  c.erpId);
    }
    EXPECT_EQ(f.exchangeRows("SELECT COUNT(*) FROM CLIENTES_TABLETA_ERP")[0][0].asInt(), 1);
}

// A tablet (alive or dead) holding its new client's row: the import waits a moment, not for
// ever, and the client stays new for the next run.
TEST(ClientImport, ARowATabletHoldsLeavesItsClientPendingInsteadOfWaitingForEver) {
    test::IntakeFixture f;
    f.newClient("N1", "Bodega Nueva");
    auto tablet = db::FirebirdConnection::attach(test::sysdba(f.exchange.dsn()));
    auto held = tablet->begin(db::TxOptions::readCommittedWait());
    held->execute("UPDATE CLIENTES SET TELEFONO1 = '921000000' WHERE CODIGO = 'N1'");

    auto running = std::async(std::launch::async, [&] { return f.importClients(); });
    const bool returned = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held->rollback();  // lets an import that waits for ever go on
    auto report = running.get();
    ASSERT_TRUE(returned) << "the import waited on the tablet's row";
    EXPECT_TRUE(report.imported.empty());
    ASSERT_EQ(report.pending.size(), 1u);
    EXPECT_EQ(f.exchangeRows("SELECT CLIENTE_NUEVO_SN FROM CLIENTES WHERE CODIGO = 'N1'")[0][0].asInt(), 1);

    EXPECT_EQ(f.importClients().imported.size(), 1u);
}

// The service and a manual import at the same time, each with its own tablet's new clients:
// one client at a time is numbered in the group, so no two get one code and none fails.
TEST(ClientImport, TwoImportersAtOnceNeverNumberTwoClientsAlike) {
    test::IntakeFixture f;
    test::ExchangeCopy otherTablet;
    test::RecordingPorts otherPorts;
    session::TDatosSesion other{otherPorts, otherPorts};
    other.sesion = f.datos.sesion;
    other.AbrirBD_Servidor(other.sesion.UsuarioSesion, other.sesion.ClaveSesion, other.sesion.rutaServidor());
    other.AbrirBD_Tablet_FB(other.sesion.UsuarioSesion, other.sesion.ClaveSesion, otherTablet.file().string());
    constexpr int kEach = 12;
    for (int i = 0; i < kEach; ++i) {
        f.newClient("A" + std::to_string(i), "Kiosco A" + std::to_string(i));
        tabletsim::writeNewClient(otherTablet.conn(), {"B" + std::to_string(i), "Kiosco B" + std::to_string(i), {}});
    }

    std::latch start(2);
    auto importer = [&](session::TDatosSesion& datos, test::RecordingPorts& ports) {
        return std::async(std::launch::async, [&start, d = &datos, p = &ports] {
            intake::ClientImport clients(*d, p->ports());
            start.arrive_and_wait();
            return clients.AltaNUEVOSCLIENTES();
        });
    };
    auto first = importer(f.datos, f.ports);
    auto second = importer(other, otherPorts);
    const auto a = first.get(), b = second.get();
    other.cerrarTodo();

    std::set<std::string> codes;
    for (const auto* r : {&a, &b}) {
        EXPECT_TRUE(r->pending.empty()) << r->pending.front().CODIGO << ": " << r->pending.front().reason;
        EXPECT_EQ(r->imported.size(), static_cast<std::size_t>(kEach));
        for (const auto& c : r->imported) codes.insert(c.erpCodigo);
    }
    EXPECT_EQ(codes.size(), 2u * kEach);
    auto erp = f.erpRows("SELECT COUNT(*), COUNT(DISTINCT CODIGO) FROM CLIENTES WHERE NOMBRE STARTING WITH 'Kiosco '");
    EXPECT_EQ(erp[0][0].asInt(), 2 * kEach);
    EXPECT_EQ(erp[0][1].asInt(), 2 * kEach);
}
