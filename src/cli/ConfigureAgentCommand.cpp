// configure-agent: the tablet configuration's job for one agent, for scripts. The agent
// and its route slots are read from the ERP and saved as closing the configuration screen
// saves (one write of the settings file, then the databases it lacks); an agent already
// configured keeps its paths and the slots not named. --remove takes an agent out of the
// list (its folder and databases stay on disk).

#include "cli/Command.h"
#include "session/Agentes.h"
#include "session/ConfiguracionAgente.h"
#include "session/TextCase.h"

namespace v5::cli {

namespace {

struct Options {
    std::string code, dataFolder, remove;
    std::vector<std::string> slots;
};

void runConfigureAgent(Cli& cli, const Options& o) {
    std::vector<session::SlotPedido> slots;
    try {
        slots = session::parseSlots(o.slots);
    } catch (const std::exception& e) {
        throw CLI::ValidationError("--slot", e.what());
    }
    operations::Server& s = cli.signedInOnly();
    auto tx = s.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    auto r = session::prepararAgente(s.settings, s.prefijo(), *tx, s.datos.sesion.IdEmpresaSesion, o.code, o.dataFolder,
                                     slots);
    tx->commit();
    saveConfiguration(cli, s, {r.general, r.agentes});
    cli.out << r.agente.Codigo << "\t" << r.agente.Nombre << "\t" << r.agente.RutaBD << "\n";
}

void runRemoveAgent(Cli& cli, const std::string& code) {
    operations::Server& s = cli.signedInOnly();
    operations::TabletConfiguration c = operations::configuracionGuardada(s);
    auto it = std::find_if(c.agentes.begin(), c.agentes.end(),
                           [&](const session::AgentSettings& a) { return session::equalsIgnoreCase(a.Codigo, code); });
    if (it == c.agentes.end()) throw Failure("el agente " + code + " no está configurado");
    const std::string removed = it->Codigo;
    c.agentes.erase(it);
    saveConfiguration(cli, s, c);
    cli.out << removed << "\teliminado (su carpeta y sus bases de datos siguen en el disco)\n";
}

}  // namespace

void addConfigureAgentCommand(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<Options>();
    auto* sub =
        app.add_subcommand("configure-agent", "add, change or remove an agent (tablet) of the remembered company");
    auto* code =
        sub->add_option("--code", o->code, "the agent's ERP code")
            ->check(checkedBy([](const std::string& v) { return session::motivoCodigoAgenteNoValido(v); }, "CODE"));
    auto* folder = sub->add_option("--data-folder", o->dataFolder, "folder of the exchange databases (remembered)");
    auto* slot = sub->add_option("--slot", o->slots, "route slot K:PRESALE_ROUTE_ID:DELIVERY_ROUTE_ID[:LOAD_TYPE]")
                     ->check(checkedBy(
                         [](const std::string& v) -> std::optional<std::string> {
                             session::parseSlot(v);
                             return std::nullopt;
                         },
                         "K:PRE:DEL[:TYPE]"));
    sub->add_option("--remove", o->remove, "take this agent out of the list")
        ->excludes(code)
        ->excludes(folder)
        ->excludes(slot);
    sub->callback([&cli, o] {
        if (!o->remove.empty()) return runRemoveAgent(cli, o->remove);
        if (o->code.empty()) throw CLI::ValidationError("configure-agent", "falta --code o --remove");
        runConfigureAgent(cli, *o);
    });
}

}  // namespace v5::cli
