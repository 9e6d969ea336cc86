// configure-agent: the tablet configuration's job for one agent, for scripts. The agent
// and its route slots are read from the ERP and written to the settings file in one write;
// an agent already configured keeps its paths and the slots not named.

#include "cli/Command.h"
#include "session/Agentes.h"
#include "session/ConfiguracionAgente.h"

namespace v5::cli {

namespace {

struct Options {
    std::string code, dataFolder;
    std::vector<std::string> slots;
};

// Usage is checked before anything else, signing in included.
CLI::Validator checkedBy(std::function<std::optional<std::string>(const std::string&)> reason, std::string name) {
    return CLI::Validator(
        [reason = std::move(reason)](std::string& value) -> std::string {
            try {
                auto r = reason(value);
                return r ? *r : std::string();
            } catch (const std::exception& e) {
                return e.what();
            }
        },
        "", std::move(name));
}

void runConfigureAgent(Cli& cli, const Options& o) {
    std::vector<session::SlotPedido> slots;
    try {
        slots = session::parseSlots(o.slots);
    } catch (const std::exception& e) {
        throw CLI::ValidationError("--slot", e.what());
    }
    operations::Server& s = cli.shell().server;
    s.signInFromStored();
    auto tx = s.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    auto r = session::configurarAgente(s.settings, s.prefijo(), *tx, s.datos.sesion.IdEmpresaSesion, o.code,
                                       o.dataFolder, slots);
    tx->commit();
    cli.out << r.agente.Codigo << "\t" << r.agente.Nombre << "\t" << r.agente.RutaBD << "\n";
}

}  // namespace

void addConfigureAgentCommand(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("configure-agent", "add or change an agent (tablet) of the remembered company");
    sub->add_option("--code", o->code, "the agent's ERP code")
        ->required()
        ->check(checkedBy([](const std::string& v) { return session::motivoCodigoAgenteNoValido(v); }, "CODE"));
    sub->add_option("--data-folder", o->dataFolder, "folder of the exchange databases (remembered)");
    sub->add_option("--slot", o->slots, "route slot K:PRESALE_ROUTE_ID:DELIVERY_ROUTE_ID[:LOAD_TYPE]")
        ->check(checkedBy(
            [](const std::string& v) -> std::optional<std::string> {
                session::parseSlot(v);
                return std::nullopt;
            },
            "K:PRE:DEL[:TYPE]"));
    sub->callback([&cli, o] { runConfigureAgent(cli, *o); });
}

}  // namespace v5::cli
