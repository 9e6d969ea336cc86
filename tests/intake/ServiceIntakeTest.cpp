// The request service taking in an agent's orders: what waits is logged once per change of
// reason, and the limbo recovery runs at the first poll (and after a commit cut short),
// not at every poll while something waits.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "IntakeFixture.h"
#include "operations/ImportOperation.h"
#include "requests/RequestService.h"

extern char** environ;

using namespace v5;

namespace {

// A transaction across the fixture's ERP and exchange database, left prepared in both by a
// process that is gone (another importer killed between the two phases).
void leaveInLimbo(test::IntakeFixture& f) {
    const std::string exchange = f.exchange.dsn(), erp = f.erp.dsn();
    const char* touchNothing = "UPDATE EMPRESAS SET NOMBRE = NOMBRE WHERE 1 = 0";
    const char* argv[] = {LIMBO_MAKER, "across", exchange.c_str(), touchNothing, erp.c_str(), touchNothing, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LIMBO_MAKER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(f.exchange.conn().limboTransactions().size(), 1u);
}

// A server on the fixture's databases with one agent, and its request service.
struct ServedAgent {
    explicit ServedAgent(test::IntakeFixture& f)
        : server{ports.ports(),
                 session::Settings(dir / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())} {
        server.datos.sesion = f.datos.sesion;
        server.conexion.UltimaEmpresa = 1;
        server.ctx.conexion = server.conexion;
        session::Agente agent;
        agent.Codigo = "1";
        agent.Nombre = "Agente 1";
        agent.RutaBD = f.exchange.file().string();
        server.agentes.agentes.rows().push_back(agent);
    }
    ~ServedAgent() { server.datos.cerrarTodo(); }

    test::TempDir dir;
    test::RecordingPorts ports;
    operations::Server server;
    requests::RequestService service{server, dir / "Vendalta5_Estado.txt"};
};

}  // namespace

// An order line the ERP rejects at every poll: the reason once, not the import's error line
// at every poll (nobody reads a box or a repeated line while the service runs).
TEST(ServiceIntake, AnOrderTheErpRejectsIsLoggedOnceAcrossPolls) {
    test::IntakeFixture f;
    ServedAgent s{f};
    auto id = f.order("10001", {"300001:6:2", "400001:3:7"}, 47);
    f.exchangeRun("UPDATE LINEASPEDIDOVENTA SET ARTICULO_ID = 104 WHERE PEDIDOVENTA_ID = ? AND NUMEROLINEA = 2", {id});
    std::vector<bool> showLog;
    for (int poll = 0; poll < 3; ++poll) showLog.push_back(s.service.ComprobarPeticiones().showLog());
    EXPECT_EQ(showLog, (std::vector<bool>{true, false, false})) << "a window shows its log once, not at every poll";

    int pending = 0, errors = 0;
    for (const auto& c : s.ports.callsOf("log")) {
        pending += c.arguments.at(0) == "Pedidos pendientes: " ? 1 : 0;
        errors += c.arguments.at(0).find("Error al Insertar") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(f.exchangeRows("SELECT COUNT(*) FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ?", {id})[0][0].asInt(), 1)
        << "the order stays on the tablet";
}

TEST(ServiceIntake, AnOrderThatWaitsIsLoggedOnceAndNoRecoveryRunsAtEveryPoll) {
    test::IntakeFixture f;
    ServedAgent s{f};
    auto& server = s.server;
    auto& ports = s.ports;
    auto& service = s.service;

    // An order of a client the tablet registered and has not sent yet (its request withdrawn),
    // whose tablet id is an unrelated ERP client's: the order waits.
    f.newClient("N1", "Bodega Nueva");
    f.order("N1", {"300001:6:2"}, 50);
    f.exchangeRun("DELETE FROM PETICIONES WHERE CLASE_PETICION = 'CL'");
    ASSERT_EQ(f.exchangeRows("SELECT COUNT(*) FROM PETICIONES WHERE CLASE_PETICION = 'PE'")[0][0].asInt(), 1);
    // What a stop left in limbo before the service started is ended at its first poll.
    leaveInLimbo(f);
    service.ComprobarPeticiones();
    EXPECT_EQ(f.exchange.conn().limboTransactions().size(), 0u);

    // Another process stopped between its two phases while this one serves: this service's
    // own commits did not fail, so the polls leave that to the next start.
    leaveInLimbo(f);
    for (int poll = 0; poll < 3; ++poll) {
        auto report = service.ComprobarPeticiones();
        ASSERT_EQ(report.agents.at(0).requests.size(), 1u) << report.agents[0].error;
        EXPECT_FALSE(report.agents[0].requests[0].answered);
        EXPECT_FALSE(report.showLog()) << "an order that waits for its client is no error";
    }
    EXPECT_EQ(f.exchange.conn().limboTransactions().size(), 1u) << "a recovery ran at a poll";
    int logged = 0;
    for (const auto& c : ports.callsOf("log")) {
        if (c.arguments.at(0) != "Pedidos pendientes: ") continue;
        ++logged;
        EXPECT_NE(c.arguments.at(1).find("pedido 50: el cliente 1002 del ERP es el 10003, no el N1"), std::string::npos)
            << c.text();
    }
    EXPECT_EQ(logged, 1) << "the same reason at every poll";

    // A new reason is logged again.
    f.erpRun("UPDATE CLIENTES SET CODIGO = 'OTRO' WHERE IDCLIENTES = 1002");
    service.ComprobarPeticiones();
    logged = 0;
    for (const auto& c : ports.callsOf("log")) logged += c.arguments.at(0) == "Pedidos pendientes: " ? 1 : 0;
    EXPECT_EQ(logged, 2);

    EXPECT_EQ(operations::recoverLimbo(server).left(), 0u);
}
