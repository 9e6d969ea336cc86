/*
 * Loads data areas into the agents' exchange databases. loadAreas is a fixed table of three areas:
 * masters, articles and clients. Each area has a catalogue and a run function that calls the
 * session's loader module for the engine; only clients is loaded by day and has counters. load
 * checks the area, the skipped data sets and the agent, then calls loadAgent for each matching
 * agent. loadAgent takes the agent's lock, overrides the session's loader state and agent context
 * for the run, runs the area and restores both.
 */
#include "operations/LoadOperation.h"

#include <filesystem>

#include "session/TextCase.h"

namespace v5::operations {

const std::vector<LoadArea>& loadAreas() {
    // Built once on the first call. Its names are the keys findLoadArea matches.
    static const std::vector<LoadArea> areas = {
        {.name = "masters",
         .catalogue = &loaders::MasterDataLoader::catalogue,
         .run =
             [](Server& s, const LoadRequest& request, const std::string& path, loaders::Selection on) {
                 const db::Engine engine = request.engine;
                 return s.modules.masters(engine).Cargar_Datos_Maestros(path, std::move(on), s.ports.progress);
             }},
        {.name = "articles",
         .catalogue = &loaders::ArticleLoader::catalogue,
         .run =
             [](Server& s, const LoadRequest& request, const std::string& path, loaders::Selection on) {
                 const db::Engine engine = request.engine;
                 return s.modules.articles(engine).cargar(path, std::move(on), s.ports.progress);
             }},
        // Every used route slot of the agent, with the consumption period of the settings.
        {.name = "clients",
         .catalogue = &loaders::ClientLoader::catalogue,
         .run =
             [](Server& s, const LoadRequest& request, const std::string& path, loaders::Selection on) {
                 // The clients area also passes the day, the HistoricoAlbaranes setting and the
                 // session's period.
                 return s.modules.clients(request.engine)
                     .cargarRutas(path, request.day, s.agentes.general.HistoricoAlbaranes, s.periodo, std::move(on),
                                  s.ports.progress);
             },
         .byDay = true,
         .counters = [](Server& s, db::Engine engine) { return s.modules.clients(engine).contadores.lista(); }},
    };
    return areas;
}

// The name must match exactly, case included; the result is null when no area has it.
const LoadArea* findLoadArea(const std::string& name) {
    for (const auto& a : loadAreas())
        if (a.name == name) return &a;
    return nullptr;
}

const LoadArea& loadArea(const std::string& name) {
    if (const LoadArea* a = findLoadArea(name)) return *a;
    throw OperationError("no hay datos '" + name + "' que cargar");
}

std::size_t AgentReport::failedRows() const {
    std::size_t n = 0;
    // A table whose target could not be read adds one failed row on top of its failed merges; for
    // example, failed 2 with targetRead false gives 3.
    for (const auto& t : tables) n += t.merge.failed + (t.merge.targetRead ? 0 : 1);
    return n;
}

std::size_t LoadReport::failures() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.ok() ? 0 : 1;
    return n;
}

AgentReport loadAgent(Server& server, const LoadRequest& request, const session::Agente& a) {
    const LoadArea& area = loadArea(request.area);
    const loaders::Catalogue& catalogue = area.catalogue();
    // Every data set starts selected and those named in skip are turned off; load has already
    // checked those names.
    loaders::Selection on = loaders::Selection::all(catalogue);
    for (const auto& s : request.skip) on.set(s, false);
    AgentReport r{.code = a.Codigo,
                  .name = a.Nombre,
                  .path = request.engine == db::Engine::Sqlite ? a.RutaBD_SQLite : a.RutaBD,
                  .tables = {},
                  .error = {}};
    // Opening a missing SQLite file would create an empty one.
    if (!std::filesystem::exists(r.path)) {
        r.error = "no existe " + r.path;
        return r;
    }
    // Declared outside the try so that the lock covers the whole run until return.
    AgentLocks::Hold hold;
    try {
        hold = server.locks.hold(a.Codigo);
    } catch (const std::exception& e) {
        r.error = e.what();
        return r;
    }
    // The session's loader state is saved here and restored at the end, whether or not the run
    // threw, so one agent's flags do not carry over to the next.
    const loaders::LoaderState before = server.estado;
    server.estado.ActualizarTodoSN = request.full;
    // Once the service has answered for the tablets, every later load marks too.
    server.estado.MarcarCambiosSN = request.mark || before.MarcarCambiosSN;
    const auto& general = server.agentes.general;
    // A whole read is forced when either the request or the general setting asks for it.
    server.estado.lectura = {.alwaysWhole = request.wholeRead || general.LecturasCompletas,
                             .wholeEveryHours = general.HorasLecturaCompleta,
                             .clientsByChanges = general.ClientesPorCambios};
    // One slot alone: the agent positioned as if its other slots had no route.
    session::Agente oneSlot;
    // For example, slot 2 keeps only rutas[1] and clears every other slot of the copy.
    if (request.slot >= 1 && request.slot <= session::routeSlotCount) {
        oneSlot = a;
        for (int k = 1; k <= session::routeSlotCount; ++k)
            if (k != request.slot) oneSlot.rutas[static_cast<std::size_t>(k - 1)] = {};
    }
    // oneSlot lives on this frame, and the context is cleared before the frame ends.
    server.ctx.agente = request.slot > 0 ? &oneSlot : &a;
    server.ports.progress.setBarVisible(true);
    try {
        for (auto& result : area.run(server, request, r.path, on)) {
            // The table name is left empty when the result's data set is not in the catalogue.
            const loaders::DataSet* d = loaders::findDataSet(catalogue, result.name);
            r.tables.push_back(
                {.name = result.name, .table = d ? d->table : "", .merge = result.merge, .shown = result.count()});
        }
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    server.ports.progress.setBarVisible(false);
    server.ctx.agente = nullptr;
    server.estado = before;
    return r;
}

LoadReport load(Server& server, const LoadRequest& request) {
    const LoadArea& area = loadArea(request.area);
    for (const auto& s : request.skip)
        if (!loaders::findDataSet(area.catalogue(), s)) throw OperationError("no hay datos '" + s + "' que cargar");
    if (!request.agent.empty() && !server.agentes.agentes.find(request.agent))
        throw OperationError("el agente " + request.agent + " no está configurado");
    LoadReport report;
    for (const auto& a : server.agentes.agentes.rows()) {
        if (!request.agent.empty() && !session::equalsIgnoreCase(a.Codigo, request.agent)) continue;
        report.agents.push_back(loadAgent(server, request, a));
        const AgentReport& r = report.agents.back();
        // An agent's error is logged with its code and path, and the agent stays in the report.
        if (!r.error.empty()) server.ports.log.add(r.code + ": " + r.path, r.error);
    }
    // Counters are read once, after all agents, and only for areas that define them.
    if (area.counters) report.counters = area.counters(server, request.engine);
    return report;
}

}  // namespace v5::operations
