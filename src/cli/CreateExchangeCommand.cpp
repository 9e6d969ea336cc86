// create-exchange: as closing the tablet configuration screen does, every agent (or the one
// given) gets whatever part of its database pair is missing; a pair left incomplete by an
// earlier run is reported with what it lacks, never deleted.

#include "cli/Command.h"
#include "exchange/CrearBDs.h"
#include "session/TextCase.h"

namespace v5::cli {

void addCreateExchangeCommand(CLI::App& app, Cli& cli) {
    auto agent = std::make_shared<std::string>();
    auto* sub = app.add_subcommand("create-exchange", "create the missing exchange databases of the configured agents");
    sub->add_option("--agent", *agent, "only this agent's code");
    sub->callback([&cli, agent] {
        operations::Server& s = cli.signedIn();
        if (!agent->empty() && !s.agentes.agentes.find(*agent))
            throw Failure("el agente " + *agent + " no está configurado");
        exchange::CreadorBDs creador(s.datos, s.paths.creationErrors);
        creador.setMostrarErrores(false);
        // No other process works on these agents meanwhile (creation is short: all at once).
        std::vector<operations::AgentLocks::Hold> holds;
        for (const auto& a : s.agentes.agentes.rows())
            if (agent->empty() || session::equalsIgnoreCase(a.Codigo, *agent)) holds.push_back(s.locks.hold(a.Codigo));
        const auto informe = creador.CrearBDsAgentes(s.agentes.agentes, *agent);
        for (const auto& a : informe.agentes) {
            for (const exchange::InformeBD* bd : {&a.firebird, &a.sqlite}) {
                const bool bien =
                    bd->estado == exchange::EstadoBD::Creada || bd->estado == exchange::EstadoBD::YaExiste;
                (bien ? cli.out : cli.err)
                    << a.Codigo << ": " << exchange::textoEstado(bd->estado) << " " << bd->ruta << "\n";
                for (const auto& d : bd->detalle) cli.err << a.Codigo << ":   " << d << "\n";
            }
        }
        if (informe.fallidos() > 0)
            throw Failure(std::to_string(informe.fallidos()) + " agente(s) con errores; lista en " +
                          s.paths.creationErrors.string());
    });
}

}  // namespace v5::cli
