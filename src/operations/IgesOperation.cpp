/*
 * Thin entry points to the other tablet product's connector. Each import builds a fresh importer
 * over the session's data and ports, then runs one check for the given tablet, where -1 means all.
 * The counts and the staged rows use the session's ERP attachment, which is opened first when it
 * is not connected. The PC program's path is resolved in order: the given path, then the settings
 * key, then the fixed path.
 */
#include "operations/IgesOperation.h"

#include <fstream>
#include <sstream>

#include "session/ProfileText.h"

namespace v5::operations {

namespace {

// Opens the ERP with the session's user and password only when it is disconnected; otherwise the
// existing attachment is reused.
db::FirebirdConnection& erpOf(Server& server) {
    auto& d = server.datos;
    const auto& s = d.sesion;
    if (!d.servidorConectado()) d.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    return d.BaseDatosKelmora5();
}

}  // namespace

std::filesystem::path igesProgram(const Server& server, const std::string& given) {
    if (!given.empty()) return given;
    // The settings file is read afresh on every call, so a changed key takes effect at once. An
    // unreadable file leaves the text empty.
    std::ifstream in(server.settings.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string set = session::ProfileText::parse(text.str()).getString("IGES", "RUTAIGESPC", "");
    return set.empty() ? server.paths.igesProgram : std::filesystem::path(set);
}

iges::SyncReport syncIges(Server& server, const std::string& program) {
    return iges::Sincronizar_Datos_iGes({.program = igesProgram(server, program)}, server.ports);
}

IgesCounts countIges(Server& server, int tablet) {
    iges::TDatos_iGes staging(erpOf(server));
    // Both the counts and the rows in error come from the same staging reader.
    return {staging.counts(tablet), staging.errors(tablet)};
}

iges::ImportReport importIgesClients(Server& server, int tablet) {
    return iges::Importaciones_iGes(server.datos, server.ports).Comprobar_Clientes_iGes(tablet);
}

iges::ImportReport importIgesNotes(Server& server, int tablet) {
    return iges::Importaciones_iGes(server.datos, server.ports).Comprobar_AgendaNotas_iGes(tablet);
}

iges::CollectionsReport importIgesCollections(Server& server, int tablet) {
    return iges::Cobros_iGes(server.datos, server.ports).Comprobar_Cobros_iGes(tablet);
}

iges::NotesReport importIgesSalesNotes(Server& server, int tablet) {
    return iges::NotasVenta_iGes(server.datos, server.ports).Comprobar_Cabeceras_iGes(tablet);
}

iges::StagedRows igesStagedRows(Server& server) {
    return iges::StagedRows(erpOf(server));
}

}  // namespace v5::operations
