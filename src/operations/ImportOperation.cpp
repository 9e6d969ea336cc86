/*
 * Runs the intake of each agent and ends transactions left in limbo. forEachAgent is the shared
 * loop. For each matching agent whose Firebird file exists, it points the session context at the
 * agent, takes the agent's lock, opens its exchange database and runs the intake. Any error is
 * caught into that agent's entry, so the other agents go on. The report types sum these entries.
 * recoverLimbo attaches separately to the ERP and to each agent's database, under that agent's
 * lock, and lets the limbo recovery resolve them.
 */
#include "operations/ImportOperation.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "intake/Unit.h"
#include "session/Preferencias.h"
#include "session/TextCase.h"

namespace v5::operations {

namespace {

template <class Result, class Run>
std::vector<AgentIntake<Result>> forEachAgent(Server& server, const std::string& agentCode, Run run) {
    // An unknown code throws before any agent is touched; an empty code means every agent.
    if (!agentCode.empty() && !server.agentes.agentes.find(agentCode))
        throw OperationError("el agente " + agentCode + " no está configurado");
    std::vector<AgentIntake<Result>> out;
    for (const auto& a : server.agentes.agentes.rows()) {
        // The match ignores case, so "a01" selects agent "A01".
        if (!agentCode.empty() && !session::equalsIgnoreCase(a.Codigo, agentCode)) continue;
        AgentIntake<Result> r{.code = a.Codigo, .name = a.Nombre, .path = a.RutaBD};
        // A missing file gives an entry with an error. No lock is taken for it and nothing is
        // logged.
        if (!std::filesystem::exists(r.path)) {
            r.error = "no existe " + r.path;
            out.push_back(std::move(r));
            continue;
        }
        // The context points at the row only for this run. It is reset to null afterwards, whether
        // or not the run threw.
        server.ctx.agente = &a;
        server.ports.progress.setBarVisible(true);
        try {
            // The lock is held only inside the try block and is released as well when an exception
            // leaves it.
            auto hold = server.locks.hold(a.Codigo);
            server.ctx.abrirBDs(db::Engine::Firebird, r.path);
            r.result = run();
        } catch (const std::exception& e) {
            r.error = e.what();
            // A UnitInDoubt error marks a commit that failed between its two phases. The report's
            // inDoubt then tells the caller that limbo is left to end.
            r.inDoubt = dynamic_cast<const intake::UnitInDoubt*>(&e) != nullptr;
            server.ports.log.add(a.Codigo + ": " + r.path, e.what());
        }
        server.ports.progress.setBarVisible(false);
        server.ports.progress.setLabel("");
        server.ctx.agente = nullptr;
        out.push_back(std::move(r));
    }
    return out;
}

template <class Agents>
bool anyInDoubt(const Agents& agents) {
    return std::any_of(agents.begin(), agents.end(), [](const auto& a) { return a.inDoubt; });
}

}  // namespace

std::size_t OrdersReport::imported() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.result.imported.size();
    return n;
}

std::size_t OrdersReport::pending() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.result.pending.size();
    return n;
}

std::size_t OrdersReport::failures() const {
    std::size_t n = 0;
    // An agent counts once when it has an error or left any order pending; for example, one agent
    // with 3 pending orders adds 1.
    for (const auto& a : agents) n += a.error.empty() && a.result.pending.empty() ? 0 : 1;
    return n;
}

bool OrdersReport::inDoubt() const {
    return anyInDoubt(agents);
}

bool ClientsReport::inDoubt() const {
    return anyInDoubt(agents);
}

std::size_t ClientsReport::imported() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.result.imported.size();
    return n;
}

std::size_t ClientsReport::pending() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.result.pending.size();
    return n;
}

std::size_t ClientsReport::failures() const {
    std::size_t n = 0;
    // For clients, an agent counts as a failure when it has an error or its result is not ok.
    for (const auto& a : agents) n += a.error.empty() && a.result.ok() ? 0 : 1;
    return n;
}

OrdersReport importOrders(Server& server, const std::string& agentCode) {
    auto& datos = server.datos;
    const auto& s = datos.sesion;
    // Only the order import needs the ERP attachment here, and it is reopened only when
    // disconnected.
    if (!datos.servidorConectado()) datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    const intake::OrderImportOptions options{
        .GenerarAlbaranesSobrePedidosDeVenta = server.agentes.general.GenerarAlbaranesSobrePedidosDeVenta,
        .IdSerieFijaAlbaranes = session::LeerPreferencias(datos, server.conexion.UltimaEmpresa).IdSerieFijaAlbaranes};
    OrdersReport report;
    // A new OrderImport is built for each agent, after forEachAgent has opened that agent's
    // database.
    report.agents = forEachAgent<intake::OrderReport>(server, agentCode, [&] {
        intake::OrderImport orders(datos, server.ports, options);
        return orders.importar();
    });
    return report;
}

ClientsReport importClients(Server& server, const std::string& agentCode) {
    ClientsReport report;
    report.agents = forEachAgent<intake::ClientReport>(server, agentCode, [&] {
        intake::ClientImport clients(server.datos, server.ports);
        return clients.AltaNUEVOSCLIENTES(server.datos.rutaTablet());
    });
    return report;
}

std::size_t LimboReport::left() const {
    std::size_t n = 0;
    // The count is the transactions left in limbo plus the databases not reached; for example, 2
    // left plus 1 unreachable gives 3.
    for (const auto& o : outcomes) n += o.action == db::LimboAction::Leave ? 1 : 0;
    return n + unreachable.size();
}

LimboReport recoverLimbo(Server& server, const std::set<std::string>& agentCodes) {
    auto& datos = server.datos;
    const auto& s = datos.sesion;
    LimboReport report;
    // Every attachment uses the session's user and password.
    auto attach = [&](const std::string& database) {
        return db::FirebirdConnection::attach({database, s.UsuarioSesion, s.ClaveSesion, ""});
    };
    // Connections of their own: the session's may be re-pointed meanwhile, and a
    // transaction in limbo is ended through whichever attachment reconnects to it.
    std::vector<std::unique_ptr<db::FirebirdConnection>> conns;
    db::LimboRecovery recovery;
    try {
        conns.push_back(attach(s.rutaServidor()));
        recovery.add("ERP", *conns.back());
    } catch (const std::exception& e) {
        // An unreachable ERP is recorded, and the agents' databases are still looked into.
        report.unreachable.push_back("ERP: " + std::string(e.what()));
    }
    std::vector<AgentLocks::Hold> holds;
    for (const auto& a : server.agentes.agentes.rows()) {
        if (!agentCodes.empty() && !agentCodes.count(a.Codigo)) continue;
        if (!std::filesystem::exists(a.RutaBD)) continue;  // nothing there to end
        // An import of another process may be between the two phases of its commit there.
        try {
            // When the lock fails, no attach is tried. The holds are kept until return, so no
            // import starts on these databases while they are resolved.
            holds.push_back(server.locks.hold(a.Codigo));
            conns.push_back(attach(session::localServerPath(a.RutaBD)));
            recovery.add(a.Codigo, *conns.back());
        } catch (const std::exception& e) {
            report.unreachable.push_back(a.Codigo + ": " + e.what());
        }
    }
    // The same attach function is given to the recovery for the reconnections it makes.
    recovery.setAttach(attach);
    report.outcomes = recovery.resolve();
    // Only the transactions left in limbo are logged, each with its number and reason.
    for (const auto& o : report.outcomes)
        if (o.action == db::LimboAction::Leave)
            server.ports.log.add(o.database + ": transacción " + std::to_string(o.transaction) + " en el limbo",
                                 o.reason);
    return report;
}

}  // namespace v5::operations
