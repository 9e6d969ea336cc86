#include "operations/Previews.h"

#include <filesystem>
#include <map>

namespace v5::operations {

namespace {

// What the previews add to a catalogue row: how its ERP source's parameters are bound for
// the current agent, and which of the exchange table's rows are the data set's own.
enum class Binding { None, Company, PreSaleRoutes };
struct PreviewSource {
    Binding binding = Binding::None;
    const char* ownRows = nullptr;  // condition on the exchange table (null: every row)
};

const PreviewSource& previewSource(const std::string& counter) {
    static const std::map<std::string, PreviewSource> sources = {
        {"Agentes", {.binding = Binding::Company}},
        {"RutasAgentes", {.binding = Binding::PreSaleRoutes}},
        // Client prices share their tables with the general tariffs.
        {"PreciosEspArticulos", {.ownRows = "CLIENTE_ID > 0"}},
        {"PreciosEspFamilias", {.ownRows = "CLIENTE_ID > 0"}},
    };
    static const PreviewSource plain;
    auto it = sources.find(counter);
    return it == sources.end() ? plain : it->second;
}

long long asCount(const db::Value& v) {
    return v.isNull() ? 0 : static_cast<long long>(v.asInt());
}

// "Reg. Ptes.": the rows the tablet has not taken (Firebird), or every row (the SQLite copy
// has no ACTUALIZARSN).
long long pendingRows(db::Transaction& tx, db::Engine engine, const loaders::DataSet& d) {
    std::string where;
    if (engine == db::Engine::Firebird) where = "ACTUALIZARSN = 1";
    if (const char* own = previewSource(d.counter).ownRows) where += (where.empty() ? "" : " AND ") + std::string(own);
    return asCount(tx.scalar("SELECT COUNT(*) FROM " + d.table + (where.empty() ? "" : " WHERE " + where)));
}

// "Total Reg." of a masters or articles row: its ERP source counted.
long long sourceRows(Server& server, const loaders::DataSet& d, const session::Agente& agent) {
    const std::string sql = loaders::countSql(d.source);
    switch (previewSource(d.counter).binding) {
        case Binding::Company:
            return asCount(server.ctx.leerServidor(sql, {server.datos.sesion.IdEmpresaSesion}).at(0)[0]);
        case Binding::PreSaleRoutes: {
            long long sum = 0;
            for (const auto& slot : agent.rutas)
                if (slot.IdRutaPreventa >= 1)
                    sum += asCount(server.ctx.leerServidor(sql, {slot.IdRutaPreventa}).at(0)[0]);
            return sum;
        }
        case Binding::None: break;
    }
    return asCount(server.ctx.leerServidor(sql).at(0)[0]);
}

// The clients panel's totals: every pre-sale route of the agent, then every delivery route.
std::map<std::string, long long> clientTotals(Server& server, db::Engine engine, const session::Agente& agent,
                                              int day) {
    loaders::RecuentoRuta sum;
    auto add = [&](long long route) {
        const loaders::RecuentoRuta r = server.modules.clients(engine).contarRuta(route, day, server.periodo);
        sum.clientes += r.clientes;
        sum.consumos += r.consumos;
        sum.promociones += r.promociones;
        sum.preciosArticulos += r.preciosArticulos;
        sum.preciosFamilias += r.preciosFamilias;
    };
    for (const auto& slot : agent.rutas)
        if (slot.IdRutaPreventa >= 1) add(slot.IdRutaPreventa);
    for (const auto& slot : agent.rutas)
        if (slot.IdRutaReparto >= 1) add(slot.IdRutaReparto);
    // An estimate: the notes kept per client times the clients.
    const long long historico = static_cast<long long>(server.agentes.general.HistoricoAlbaranes) * sum.clientes;
    return {{"Clientes", sum.clientes},
            {"Consumos", sum.consumos},
            {"HistoricoVentas", historico},
            {"Promociones", sum.promociones},
            {"PreciosEspArticulos", sum.preciosArticulos},
            {"PreciosEspFamilias", sum.preciosFamilias}};
}

std::vector<PreviewRow> count(Server& server, const PreviewRequest& request, const LoadArea& area) {
    const session::Agente* agent = server.agentes.agentes.find(request.agent);
    if (!agent) throw OperationError("el agente " + request.agent + " no está configurado");
    // The Firebird database unless the SQLite copy alone is ticked.
    const db::Engine engine = request.sqlite && !request.firebird ? db::Engine::Sqlite : db::Engine::Firebird;
    const std::string path = engine == db::Engine::Sqlite ? agent->RutaBD_SQLite : agent->RutaBD;
    // Opening a missing SQLite file would create an empty one, which would later stand in
    // the way of creating the agent's databases.
    if (!std::filesystem::exists(path)) throw OperationError("no existe " + path);
    server.ctx.abrirBDs(engine, path);

    std::vector<const loaders::DataSet*> shown;  // the rows of the panel, in the screen's order
    for (const auto& d : area.catalogue())
        if (!d.counter.empty()) shown.push_back(&d);
    std::vector<PreviewRow> rows;
    db::TxOptions options = db::TxOptions::readCommittedWait();
    options.readOnly = true;
    auto tx = server.datos.SQLConnectionK5Tablet().begin(options);
    for (const auto* d : shown)
        rows.push_back({.name = d->counter, .total = 0, .pending = pendingRows(*tx, engine, *d)});
    tx->commit();

    if (area.byDay) {
        const auto totals = clientTotals(server, engine, *agent, request.day);
        for (auto& r : rows) r.total = totals.at(r.name);
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].total = sourceRows(server, *shown[i], *agent);
    }
    return rows;
}

}  // namespace

PreviewResult preview(Server& server, const PreviewRequest& request) {
    const LoadArea& area = loadArea(updatePanel(request.panel).area);
    PreviewResult result;
    try {
        result.rows = count(server, request, area);
    } catch (const std::exception& e) {
        result.error = e.what();
        server.ports.log.add(ports::nowText() + "   Error al contar los registros de " + request.agent + ": ",
                             e.what());
    }
    if (!result.error.empty()) {
        // Every row at 0, so that the screen shows each of them.
        result.rows.clear();
        for (const auto& d : area.catalogue())
            if (!d.counter.empty()) result.rows.push_back({.name = d.counter});
    }
    return result;
}

}  // namespace v5::operations
