#include "operations/LoadOperation.h"

#include <filesystem>

#include "session/TextCase.h"

namespace v5::operations {

const std::vector<LoadArea>& loadAreas() {
    static const std::vector<LoadArea> areas = {
        {.name = "masters",
         .catalogue = &loaders::MasterDataLoader::catalogue,
         .run = [](Server& s, db::Engine engine, const std::string& path, loaders::Selection on) {
             return s.modules.masters(engine).cargar(path, std::move(on), s.ports.progress);
         }},
    };
    return areas;
}

const LoadArea& loadArea(const std::string& name) {
    for (const auto& a : loadAreas())
        if (a.name == name) return a;
    throw OperationError("no hay datos '" + name + "' que cargar");
}

std::size_t AgentReport::failedRows() const {
    std::size_t n = 0;
    for (const auto& t : tables) n += t.merge.failed + (t.merge.targetRead ? 0 : 1);
    return n;
}

std::size_t LoadReport::failures() const {
    std::size_t n = 0;
    for (const auto& a : agents) n += a.ok() ? 0 : 1;
    return n;
}

LoadReport load(Server& server, const LoadRequest& request) {
    const LoadArea& area = loadArea(request.area);
    const loaders::Catalogue& catalogue = area.catalogue();
    loaders::Selection on = loaders::Selection::all(catalogue);
    for (const auto& s : request.skip) on.set(s, false);
    if (!request.agent.empty() && !server.agentes.agentes.find(request.agent))
        throw OperationError("el agente " + request.agent + " no está configurado");

    const loaders::LoaderState before = server.estado;
    LoadReport report;
    for (const auto& a : server.agentes.agentes.rows()) {
        if (!request.agent.empty() && !session::equalsIgnoreCase(a.Codigo, request.agent)) continue;
        AgentReport r{.code = a.Codigo,
                      .name = a.Nombre,
                      .path = request.engine == db::Engine::Sqlite ? a.RutaBD_SQLite : a.RutaBD,
                      .tables = {},
                      .error = {}};
        if (!std::filesystem::exists(r.path)) {
            r.error = "no existe " + r.path;
            report.agents.push_back(std::move(r));
            continue;
        }
        server.estado.ActualizarTodoSN = request.full;
        server.estado.MarcarCambiosSN = request.mark;
        server.ctx.agente = &a;
        server.ports.progress.setBarVisible(true);
        try {
            for (auto& result : area.run(server, request.engine, r.path, on)) {
                const loaders::DataSet* d = loaders::findDataSet(catalogue, result.name);
                r.tables.push_back({.name = result.name, .table = d ? d->table : "", .merge = result.merge});
            }
        } catch (const std::exception& e) {
            r.error = e.what();
            server.ports.log.add(a.Codigo + ": " + r.path, e.what());
        }
        server.ports.progress.setBarVisible(false);
        server.ctx.agente = nullptr;
        server.estado = before;
        report.agents.push_back(std::move(r));
    }
    return report;
}

}  // namespace v5::operations
