/*
 * Saves the tablet configuration and answers the configuration screen's lookups.
 * GuardarConfiguracion writes the settings file first. Only when that succeeds does it copy the
 * general values and agent rows into the session. It then takes the lock of each agent that has no
 * Firebird file and hands those agents to the database creator. The creator's per-database reports
 * become failure lines for the operator, and those lines are also logged. Each ERP lookup reads
 * under its own read-committed transaction and trims trailing spaces from the text columns.
 */
#include "operations/Configuration.h"

#include <filesystem>

#include "session/TextCase.h"
#include "util/Text.h"

namespace v5::operations {

namespace fs = std::filesystem;

namespace {

std::string lineaFallo(const std::string& codigo, const exchange::InformeBD& bd, const std::string& detalle) {
    return codigo + ": " + bd.ruta + " (" + std::string(exchange::textoEstado(bd.estado)) + "): " + detalle;
}

void tomarEnSesion(Server& server, const TabletConfiguration& c) {
    // Cleared before the rows are replaced, because any pointer into the old rows dangles after
    // clear().
    server.ctx.agente = nullptr;  // it points into the rows replaced below
    server.agentes.general = c.general;
    // The count is taken from the list's size, so any Num_Agentes already in c.general is
    // overridden.
    server.agentes.general.Num_Agentes = static_cast<int>(c.agentes.size());
    server.agentes.agentes.clear();
    server.agentes.omitidos.clear();
    for (const auto& a : c.agentes) {
        session::Agente row;
        // Only the AgentSettings part is assigned, so the row's other fields keep their defaults;
        // each row is then marked with ActualizaSN = 1.
        static_cast<session::AgentSettings&>(row) = a;
        row.ActualizaSN = 1;
        server.agentes.agentes.post(std::move(row));
    }
    // Sorted by code after posting, so the session's order can differ from the order of the file's
    // sections.
    server.agentes.agentes.sortByCodigo();
}

}  // namespace

// Failures never escape as exceptions: a write error becomes errorEscritura, and lock or creation
// failures become lines in fallos.
ConfigurationReport GuardarConfiguracion(Server& server, const TabletConfiguration& c) {
    ConfigurationReport r;
    ports::ProgressOutput& progress = server.ports.progress;
    progress.setLabel("Guardando la configuración...");
    progress.pump();
    try {
        server.settings.writeTabletConfiguration(server.conexion, server.prefijo(), c.general, c.agentes);
    } catch (const std::exception& e) {
        r.errorEscritura =
            "No se ha podido guardar la configuración en " + server.settings.path().string() + ": " + e.what();
        // On a failed write the label is cleared and tomarEnSesion is skipped, so the session
        // keeps its previous agents and no database is created.
        progress.setLabel("");
        return r;
    }
    // The session takes the new configuration only after the file holds it.
    tomarEnSesion(server, c);

    // Only the agents without their Firebird file: the check for it comes first.
    session::RxAgentes sinBD;
    // These holds live until the function returns, so each agent's lock covers the creation of its
    // databases.
    std::vector<AgentLocks::Hold> holds;
    for (const auto& a : server.agentes.agentes.rows()) {
        std::error_code ec;
        // An empty path, a missing file, or a file whose existence cannot be checked (exists
        // returns false and sets ec) all count as an agent without a database.
        if (!a.RutaBD.empty() && fs::exists(a.RutaBD, ec)) continue;
        try {
            holds.push_back(server.locks.hold(a.Codigo));
        } catch (const std::exception& e) {
            // An agent whose lock cannot be taken is reported and left out of the creation.
            r.fallos.push_back(a.Codigo + ": " + e.what());
            continue;
        }
        sinBD.rows().push_back(a);
    }
    if (!sinBD.empty()) {
        exchange::CreadorBDs creador(server.datos, server.paths.creationErrors);
        creador.setMostrarErrores(false);  // the caller lists the failures
        progress.setBarVisible(true);
        // Called at the start of each agent: i is the agent's position and n the total, so the
        // bar's maximum is the number of agents being created.
        creador.setAlEmpezarAgente([&](const std::string& codigo, int i, int n) {
            progress.setLabel("Creando las Bases de Datos de la Tableta: " + codigo);
            progress.setMaximum(n);
            progress.setPosition(i);
            progress.pump();
        });
        r.creacion = creador.CrearBDsAgentes(sinBD);
        // The bar is moved to full at the end, because the callback only fires when each agent
        // starts.
        progress.setPosition(static_cast<int>(sinBD.size()));
        progress.setBarVisible(false);
    }
    // Only Incompleta or Fallida databases produce lines. Each detail gives its own line, and a
    // database without details still gives one line. When nothing was created, creacion has no
    // agents and this adds nothing.
    for (const auto& a : r.creacion.agentes)
        for (const exchange::InformeBD* bd : {&a.firebird, &a.sqlite})
            if (bd->estado == exchange::EstadoBD::Incompleta || bd->estado == exchange::EstadoBD::Fallida) {
                if (bd->detalle.empty()) r.fallos.push_back(lineaFallo(a.Codigo, *bd, ""));
                for (const auto& d : bd->detalle) r.fallos.push_back(lineaFallo(a.Codigo, *bd, d));
            }
    // Lock failures and creation failures are logged alike, one entry per line.
    for (const auto& f : r.fallos) server.ports.log.add("Creación B.D. Tableta: ", f);
    progress.setLabel("");
    return r;
}

TabletConfiguration configuracionGuardada(const Server& server) {
    auto [general, agentes] = server.settings.readGeneralAndAgents(server.prefijo());
    return {std::move(general), std::move(agentes)};
}

std::optional<std::string> motivoAgenteRepetido(const std::vector<session::AgentSettings>& agentes,
                                                const std::string& codigo) {
    // The comparison ignores case, so "a01" matches an existing "A01"; the first match returns.
    for (const auto& a : agentes)
        if (session::equalsIgnoreCase(a.Codigo, codigo))
            return "La Tableta " + codigo +
                   " ya está en la lista: sus Bases de Datos y su carpeta son las de esa Tableta. Para cambiar sus "
                   "rutas, selecciónela y pulse Modificar.";
    return std::nullopt;
}

session::AgentSettings nuevaTableta(const std::string& carpetaDatos, int IdAgente, const std::string& CodigoAgente,
                                    const std::string& NombreAgente) {
    session::AgentSettings a;
    a.Codigo = CodigoAgente;
    a.Nombre = NombreAgente;
    a.IdAgenteVenta = IdAgente;
    // Both database paths are derived from the data folder and the agent code.
    a.RutaBD = session::rutaBDAgente(carpetaDatos, CodigoAgente);
    a.RutaBD_SQLite = session::rutaBDSQLiteAgente(carpetaDatos, CodigoAgente);
    return a;
}

std::vector<RutaERP> rutasERP(Server& server, const std::string& TIPORUTA) {
    auto tx = server.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    std::vector<RutaERP> out;
    for (const auto& row :
         tx->query("SELECT NOMBRE, CODIGO, IDRUTAS FROM RUTAS WHERE TIPORUTA = ? ORDER BY NOMBRE", {TIPORUTA}))
        out.push_back({util::trimmedTrailingSpaces(row[0].asText()), util::trimmedTrailingSpaces(row[1].asText()),
                       static_cast<int>(row[2].asInt())});
    // Committed only after every row has been copied out.
    tx->commit();
    return out;
}

std::vector<AgenteERP> agentesPreventaERP(Server& server) {
    auto tx = server.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    std::vector<AgenteERP> out;
    for (const auto& row :
         tx->query("SELECT CODIGO, NOMBRE, IDAGENTESVENTA FROM AGENTESVENTA WHERE TIPOAGENTE = ? ORDER BY CODIGO",
                   {std::string("Preventa")}))
        out.push_back({util::trimmedTrailingSpaces(row[0].asText()), util::trimmedTrailingSpaces(row[1].asText()),
                       static_cast<int>(row[2].asInt())});
    tx->commit();
    return out;
}

}  // namespace v5::operations
