// refresh RECORD: what a tablet's request for one record does, for scripts. `refresh
// article` and `refresh client` write one article, or one client with its data, again from
// the ERP into the Firebird exchange database of every configured agent (or the one given),
// marked for the tablet. An article the ERP no longer sends is removed; a client it no
// longer sends is removed and exits 1, as the tablet's request stays unanswered. A refresh
// that fails changes nothing and exits 1.

#include <filesystem>
#include <functional>

#include "cli/Command.h"
#include "session/TextCase.h"

namespace v5::cli {

namespace {

// What one agent's refresh did, for the report.
struct Outcome {
    bool ok = false;      // committed
    bool found = false;   // the ERP still sends the record
    std::string error;    // why not
    std::string written;  // "TABLE n" of what was written
};

// Runs the refresh on every configured agent (or the one given) as the request service
// answers a tablet: the rows written go to the tablet. Exits 1 when any agent failed.
void refreshEach(Cli& cli, const std::string& agent, const std::string& what,
                 const std::function<Outcome(operations::Server&, const session::Agente&)>& refresh) {
    operations::Server& s = cli.signedIn();
    if (!agent.empty() && !s.agentes.agentes.find(agent)) throw Failure("el agente " + agent + " no está configurado");
    auto& progress = cli.shell().console.progress;
    const loaders::LoaderState before = s.estado;
    int failures = 0;
    for (const auto& a : s.agentes.agentes.rows()) {
        if (!agent.empty() && !session::equalsIgnoreCase(a.Codigo, agent)) continue;
        cli.out << a.Codigo << "\t" << a.Nombre << "\t" << a.RutaBD << "\n";
        if (!std::filesystem::exists(a.RutaBD)) {
            cli.err << a.Codigo << ": no existe " << a.RutaBD << "\n";
            ++failures;
            continue;
        }
        s.estado.ActualizarTodoSN = false;
        s.estado.MarcarCambiosSN = true;
        s.ctx.agente = &a;
        progress.setBarVisible(true);
        Outcome r;
        try {
            auto hold = s.locks.hold(a.Codigo);
            r = refresh(s, a);
        } catch (const std::exception& e) {
            r.ok = false;
            r.error = e.what();
            s.ports.log.add(a.Codigo + ": " + a.RutaBD, e.what());
        }
        progress.setBarVisible(false);
        progress.clearLine();
        s.ctx.agente = nullptr;
        s.estado = before;
        if (!r.ok) {
            cli.err << a.Codigo << ": no se ha refrescado " << what << ": " << r.error << "\n";
            ++failures;
        } else if (!r.found) {
            cli.out << "  el ERP ya no envía " << what << ", borrado\n";
        } else {
            cli.out << r.written;
        }
    }
    if (failures > 0) throw Failure(std::to_string(failures) + " agente(s) con errores");
}

struct ArticleOptions {
    std::string code;
    std::string agent;
};

void addRefreshArticle(CLI::App& refresh, Cli& cli) {
    auto o = std::make_shared<ArticleOptions>();
    auto* sub = refresh.add_subcommand("article", "write one article again from the ERP (Firebird)");
    sub->add_option("--code", o->code, "the article's code")->required();
    sub->add_option("--agent", o->agent, "only this agent's code");
    sub->callback([&cli, o] {
        if (o->code.empty()) throw CLI::ValidationError("--code", "el código del artículo está vacío");
        refreshEach(cli, o->agent, "el artículo " + o->code, [&](operations::Server& s, const session::Agente& a) {
            loaders::ArticleRefresh r = s.modules.articulos.actualizar(a.RutaBD, o->code, cli.shell().console.progress);
            // An article the ERP no longer sends is removed: that refresh succeeded.
            return Outcome{.ok = r.ok,
                           .found = r.found,
                           .error = r.error,
                           .written = "  ARTICULOS " + std::to_string(r.merge.written) + "\n"};
        });
    });
}

struct ClientOptions {
    std::string code;
    std::string agent;
    int notes = -1;
};

void addRefreshClient(CLI::App& refresh, Cli& cli) {
    auto o = std::make_shared<ClientOptions>();
    auto* sub = refresh.add_subcommand("client", "write one client and its data again from the ERP (Firebird)");
    sub->add_option("--code", o->code, "the client's code")->required();
    sub->add_option("--agent", o->agent, "only this agent's code");
    sub->add_option("--notes", o->notes, "recent delivery notes to send (default: the setting)")
        ->check(CLI::Range(0, 1000));
    sub->callback([&cli, o] {
        if (o->code.empty()) throw CLI::ValidationError("--code", "el código del cliente está vacío");
        refreshEach(cli, o->agent, "el cliente " + o->code, [&](operations::Server& s, const session::Agente&) {
            const int notes = o->notes >= 0 ? o->notes : s.agentes.general.HistoricoAlbaranes;
            loaders::ClientRefresh r = s.modules.clientes.actualizar(o->code, notes, cli.shell().console.progress,
                                                                     s.periodo.FechaInicial, s.periodo.FechaFinal);
            std::string written = "  CLIENTES " + std::to_string(r.merge.written) + "\n";
            for (const auto& e : r.extras)
                written += "  " + e.name + " " + std::to_string(e.merge.written) +
                           (e.merge.failed ? " (" + std::to_string(e.merge.failed) + " con error)" : "") + "\n";
            // A client the ERP no longer sends is deleted, and the refresh is not a success.
            return Outcome{.ok = r.ok, .found = r.found, .error = r.error, .written = written};
        });
    });
}

}  // namespace

void addRefreshCommand(CLI::App& app, Cli& cli) {
    auto* refresh = app.add_subcommand("refresh", "refresh one record in the agents' exchange databases");
    addRefreshArticle(*refresh, cli);
    addRefreshClient(*refresh, cli);
    requireSubcommand(*refresh);
}

}  // namespace v5::cli
