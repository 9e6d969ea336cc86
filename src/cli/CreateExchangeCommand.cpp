// create-exchange: as closing the tablet configuration screen does, every agent (or the one
// given) whose Firebird file is missing gets its databases.

#include "cli/Command.h"
#include "exchange/CrearBDs.h"
#include "platform/ProgramFolder.h"
#include "session/TextCase.h"

namespace v5::cli {

void addCreateExchangeCommand(CLI::App& app, Cli& cli) {
    auto agent = std::make_shared<std::string>();
    auto* sub =
        app.add_subcommand("create-exchange", "create the missing exchange databases of the configured agents");
    sub->add_option("--agent", *agent, "only this agent's code");
    sub->callback([&cli, agent] {
        operations::Server& s = cli.signedIn();
        if (!agent->empty() && !s.agentes.agentes.find(*agent))
            throw Failure("el agente " + *agent + " no está configurado");
        exchange::CreadorBDs creador(s.datos, s.ports.dialogs);
        creador.setMostrarErrores(false);
        int fallos = 0;
        for (const auto& a : s.agentes.agentes.rows()) {
            if (!agent->empty() && !session::equalsIgnoreCase(a.Codigo, *agent)) continue;
            if (std::filesystem::exists(a.RutaBD)) {
                cli.out << a.Codigo << ": ya existe " << a.RutaBD << "\n";
                continue;
            }
            auto r = creador.CrearBDsAgente(a.RutaBD);
            if (r.firebirdCreada) cli.out << a.Codigo << ": creada " << a.RutaBD << "\n";
            if (r.sqliteCreada) cli.out << a.Codigo << ": creada " << exchange::rutaSQLiteDe(a.RutaBD) << "\n";
            for (const auto& e : r.errores) cli.err << a.Codigo << ": " << e << "\n";
            if (!r.errores.empty() || !r.firebirdCreada) ++fallos;
        }
        if (fallos > 0)
            throw Failure(std::to_string(fallos) + " agente(s) con errores; lista en " +
                          (platform::programFolder() / exchange::kFicheroErroresCreacion).string());
    });
}

}  // namespace v5::cli
