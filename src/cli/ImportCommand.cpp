// import orders | clients: what the tablets sent, into the ERP, for every configured agent
// (or the one given). What a stop between the two phases of an earlier commit left in
// limbo is ended first. Prints what was taken in and what stayed pending and why; exit 1
// when something stayed pending.

#include "cli/Command.h"
#include "operations/ImportOperation.h"

namespace v5::cli {

namespace {

// Leave breaks out of the switch to reach the final return, which also covers any value outside
// the three cases.
const char* actionText(db::LimboAction a) {
    switch (a) {
        case db::LimboAction::Commit: return "confirmada";
        case db::LimboAction::Rollback: return "deshecha";
        case db::LimboAction::Leave: break;
    }
    return "sigue en el limbo";
}

// Returns how many transactions are still in limbo.
std::size_t recover(Cli& cli, operations::Server& s) {
    // Ends what an interrupted two-phase commit left behind before importing; each outcome goes to
    // stdout with its reason when there is one, and databases that could not be checked go to
    // stderr.
    operations::LimboReport limbo = operations::recoverLimbo(s);
    for (const auto& o : limbo.outcomes) {
        cli.out << "limbo: " << o.database << " transacción " << o.transaction << " " << actionText(o.action);
        if (!o.reason.empty()) cli.out << ": " << o.reason;
        cli.out << "\n";
    }
    for (const auto& u : limbo.unreachable) cli.err << "limbo: no se puede revisar " << u << "\n";
    return limbo.left();
}

// Template shared by the order and client reports: prints the agent's code, name and path, and
// returns false when the agent had an error (printed on stderr) so the caller skips its rows.
template <class Agent>
bool header(Cli& cli, const Agent& a) {
    cli.out << a.code << "\t" << a.name << "\t" << a.path << "\n";
    if (a.error.empty()) return true;
    cli.err << a.code << ": " << a.error << "\n";
    return false;
}

void runOrders(Cli& cli, const std::string& agent) {
    operations::Server& s = cli.signedIn();
    // The limbo count is kept so that transactions still in limbo make the command exit 1 even
    // when every agent imported without errors.
    const std::size_t limbo = recover(cli, s);
    operations::OrdersReport report = operations::importOrders(s, agent);
    cli.shell().console.progress.clearLine();
    for (const auto& a : report.agents) {
        if (!header(cli, a)) continue;
        for (const auto& o : a.result.imported) {
            cli.out << "  importado: pedido " << o.NUMERO << " -> pedido " << o.erpId << " del ERP, " << o.lines
                    << " línea(s)";
            // Only a nonzero count of lines left out is shown.
            if (o.linesLeftOut) cli.out << " (" << o.linesLeftOut << " sin enviar)";
            if (o.albaran) cli.out << ", con albarán";
            if (!o.albaranError.empty()) cli.out << ", sin albarán: " << o.albaranError;
            cli.out << "\n";
        }
        for (const auto& p : a.result.pending)
            cli.out << "  pendiente: pedido " << p.NUMERO << ": " << p.reason << "\n";
        cli.out << "  " << a.result.imported.size() << " importado(s), " << a.result.pending.size()
                << " pendiente(s)\n";
    }
    // For example 2 pending orders, 1 failed agent and no limbo give "2 pedido(s) pendiente(s), 1
    // agente(s) con errores", and the limbo part is added only when its count is nonzero.
    if (report.failures() > 0 || limbo > 0)
        throw Failure(std::to_string(report.pending()) + " pedido(s) pendiente(s), " +
                      std::to_string(report.failures()) + " agente(s) con errores" +
                      (limbo ? ", " + std::to_string(limbo) + " transacción(es) en el limbo" : ""));
}

void runClients(Cli& cli, const std::string& agent) {
    operations::Server& s = cli.signedIn();
    const std::size_t limbo = recover(cli, s);
    operations::ClientsReport report = operations::importClients(s, agent);
    cli.shell().console.progress.clearLine();
    for (const auto& a : report.agents) {
        if (!header(cli, a)) continue;
        for (const auto& c : a.result.imported) {
            cli.out << "  importado: cliente " << c.CODIGO << " " << c.NOMBRE << " -> cliente " << c.erpCodigo
                    << " del ERP (" << (c.updated ? "actualizado" : "nuevo") << ")";
            // Shows how many of the client's orders now point to the ERP client, only when that
            // count is nonzero.
            if (c.ordersRepointed) cli.out << ", " << c.ordersRepointed << " pedido(s) suyos pasan a él";
            cli.out << "\n";
        }
        for (const auto& p : a.result.pending)
            cli.out << "  pendiente: cliente " << p.CODIGO << " " << p.NOMBRE << ": " << p.reason << "\n";
        cli.out << "  " << a.result.imported.size() << " importado(s), " << a.result.pending.size()
                << " pendiente(s)\n";
    }
    if (report.failures() > 0 || limbo > 0)
        throw Failure(std::to_string(report.pending()) + " cliente(s) pendiente(s), " +
                      std::to_string(report.failures()) + " agente(s) con errores" +
                      (limbo ? ", " + std::to_string(limbo) + " transacción(es) en el limbo" : ""));
}

}  // namespace

void addImportCommand(CLI::App& app, Cli& cli) {
    auto* import = app.add_subcommand("import", "take the tablets' orders or new clients into the ERP");
    // One agent string is bound by both subcommands and kept alive by the callbacks' shared_ptr.
    auto agent = std::make_shared<std::string>();
    auto* orders = import->add_subcommand("orders", "the orders of the agents' exchange databases");
    orders->add_option("--agent", *agent, "only this agent's code");
    orders->callback([&cli, agent] { runOrders(cli, *agent); });
    auto* clients = import->add_subcommand("clients", "the new clients of the agents' exchange databases");
    clients->add_option("--agent", *agent, "only this agent's code");
    clients->callback([&cli, agent] { runClients(cli, *agent); });
    requireSubcommand(*import);
}

}  // namespace v5::cli
