// refresh RECORD: what a tablet's request for one record does, for scripts. `refresh
// article` writes one article again from the ERP into the Firebird exchange database of
// every configured agent (or the one given), marked for the tablet; an article the ERP no
// longer sends is removed. A refresh that fails changes nothing and exits 1.

#include <filesystem>

#include "cli/Command.h"
#include "session/TextCase.h"

namespace v5::cli {

namespace {

struct ArticleOptions {
    std::string code;
    std::string agent;
};

void refreshArticle(Cli& cli, const ArticleOptions& o) {
    if (o.code.empty()) throw CLI::ValidationError("--code", "el código del artículo está vacío");
    operations::Server& s = cli.signedIn();
    if (!o.agent.empty() && !s.agentes.agentes.find(o.agent))
        throw Failure("el agente " + o.agent + " no está configurado");
    auto& progress = cli.shell().console.progress;
    const loaders::LoaderState before = s.estado;
    int failures = 0;
    for (const auto& a : s.agentes.agentes.rows()) {
        if (!o.agent.empty() && !session::equalsIgnoreCase(a.Codigo, o.agent)) continue;
        cli.out << a.Codigo << "\t" << a.Nombre << "\t" << a.RutaBD << "\n";
        if (!std::filesystem::exists(a.RutaBD)) {
            cli.err << a.Codigo << ": no existe " << a.RutaBD << "\n";
            ++failures;
            continue;
        }
        // As the request service answers a tablet: the rows written go to the tablet.
        s.estado.ActualizarTodoSN = false;
        s.estado.MarcarCambiosSN = true;
        s.ctx.agente = &a;
        progress.setBarVisible(true);
        loaders::ArticleRefresh r;
        try {
            r = s.modules.articulos.actualizar(a.RutaBD, o.code, progress);
        } catch (const std::exception& e) {
            r.error = e.what();
            s.ports.log.add(a.Codigo + ": " + a.RutaBD, e.what());
        }
        progress.setBarVisible(false);
        progress.clearLine();
        s.ctx.agente = nullptr;
        s.estado = before;
        if (!r.ok) {
            cli.err << a.Codigo << ": no se ha refrescado el artículo " << o.code << ": " << r.error << "\n";
            ++failures;
        } else if (!r.found) {
            cli.out << "  ARTICULOS: el ERP ya no envía el artículo " << o.code << ", borrado\n";
        } else {
            cli.out << "  ARTICULOS " << r.merge.written << "\n";
        }
    }
    if (failures > 0) throw Failure(std::to_string(failures) + " agente(s) con errores");
}

void addRefreshArticle(CLI::App& refresh, Cli& cli) {
    auto o = std::make_shared<ArticleOptions>();
    auto* sub = refresh.add_subcommand("article", "write one article again from the ERP (Firebird)");
    sub->add_option("--code", o->code, "the article's code")->required();
    sub->add_option("--agent", o->agent, "only this agent's code");
    sub->callback([&cli, o] { refreshArticle(cli, *o); });
}

}  // namespace

void addRefreshCommand(CLI::App& app, Cli& cli) {
    auto* refresh = app.add_subcommand("refresh", "refresh one record in the agents' exchange databases");
    refresh->require_subcommand(1, 1);
    addRefreshArticle(*refresh, cli);
}

}  // namespace v5::cli
