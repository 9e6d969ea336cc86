// configure-agent: the tablet configuration's job for one agent, for scripts. The agent
// and its route slots are read from the ERP and written to the settings file.

#include <sstream>

#include "cli/Command.h"
#include "session/Agentes.h"
#include "session/ConfiguracionAgente.h"

namespace v5::cli {

namespace {

struct Options {
    std::string code, dataFolder;
    std::vector<std::string> slots;
};

session::SlotPedido parseSlot(const std::string& t) {
    session::SlotPedido s;
    std::vector<long long> n;
    std::istringstream in(t);
    std::string part;
    bool ok = true;
    while (std::getline(in, part, ':')) {
        try {
            std::size_t used = 0;
            n.push_back(std::stoll(part, &used));
            ok = ok && used == part.size();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok || n.size() < 3 || n.size() > 4 || (n.size() == 4 && (n[3] < 0 || n[3] > 1)))
        throw Failure("ruta mal escrita '" + t + "': use K:PREVENTA:REPARTO[:TIPO], p. ej. 1:4:16:0");
    s.k = static_cast<int>(n[0]);
    s.idRutaPreventa = n[1];
    s.idRutaReparto = n[2];
    s.tipoCargaClientes = n.size() == 4 ? static_cast<int>(n[3]) : 0;
    return s;
}

void runConfigureAgent(Cli& cli, const Options& o) {
    std::vector<session::SlotPedido> slots;
    for (const auto& t : o.slots) slots.push_back(parseSlot(t));
    operations::Server& s = cli.shell().server;
    s.signInFromStored();
    auto [general, agentes] = s.settings.readGeneralAndAgents(s.prefijo());
    if (!o.dataFolder.empty()) general.Ruta_DB = std::filesystem::absolute(o.dataFolder).string();
    if (general.Ruta_DB.empty()) throw Failure("no hay carpeta de datos: indique --data-folder");
    auto tx = s.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    auto agente = session::agenteDesdeERP(*tx, s.datos.sesion.IdEmpresaSesion, o.code, general.Ruta_DB, slots);
    tx->commit();
    session::ponerAgente(agentes, agente);
    general.Num_Agentes = static_cast<int>(agentes.size());
    s.settings.writeGeneral(s.prefijo(), general);
    s.settings.writeAgents(s.prefijo(), agentes);
    session::RxAgentesAfterPost(agente);
    cli.out << agente.Codigo << "\t" << agente.Nombre << "\t" << agente.RutaBD << "\n";
}

}  // namespace

void addConfigureAgentCommand(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("configure-agent", "add or change an agent (tablet) of the remembered company");
    sub->add_option("--code", o->code, "the agent's ERP code")->required();
    sub->add_option("--data-folder", o->dataFolder, "folder of the exchange databases (remembered)");
    sub->add_option("--slot", o->slots, "route slot K:PRESALE_ROUTE_ID:DELIVERY_ROUTE_ID[:LOAD_TYPE]");
    sub->callback([&cli, o] { runConfigureAgent(cli, *o); });
}

}  // namespace v5::cli
