/*
 * Builds the server's members and signs in, from given or remembered choices, then loads the agent
 * list for that database and company.
 */
#include "operations/Server.h"

#include "exchange/SchemaCheck.h"
#include "session/SignIn.h"

namespace v5::operations {

// Members are built in declaration order; ports gets dialogos in place of the given dialogs, and
// paths reads this->settings because the parameter has been moved.
Server::Server(ports::Ports given, session::Settings settings, std::optional<platform::Paths> givenPaths)
    : dialogos(given.dialogs, given.log), ports{given.log, given.progress, dialogos, given.listening, given.counters},
      settings(std::move(settings)),
      paths(givenPaths ? std::move(*givenPaths) : platform::Paths::inFolder(this->settings.path().parent_path())),
      datos(ports.log, ports.dialogs), periodo{db::Timestamp::now(), db::Timestamp::now()}, ctx(datos, ports, estado),
      modules(ctx), locks(this->ports.progress, this->paths.programFolder) {
    datos.completarBDTablet = exchange::completarFirebird;
}

void Server::signIn(session::ConnectionSettings c) {
    session::SignIn signIn(datos, ports.dialogs);
    std::string maquina = c.UltimoServidor;
    if (!signIn.entrarListaBasesDatos(c, maquina))
        throw OperationError("no se ha podido abrir el Administrador de Kelmora5 SQL en " + maquina);
    signIn.salirListaBasesDatos(c, c.UltimaBaseDatos);
    // The choices are stored only after a sign-in that worked.
    conexion = c;
    ctx.conexion = c;
}

void Server::signInFromStored(std::optional<std::string> password) {
    auto c = settings.readConnection();
    if (c.UltimaBaseDatos.empty())
        throw OperationError("no hay conexión guardada: ejecute primero 'vendalta5-cli signin'");
    // A given password wins over the remembered one and needs no RecordarClave.
    if (password)
        c.UltimaClave = *password;
    else if (c.RecordarClave != 1 || c.UltimaClave.empty())
        throw OperationError("no hay clave recordada: ejecute 'vendalta5-cli signin --remember'");
    signIn(c);
}

void Server::loadAgents() {
    // Cleared first, so the context keeps no pointer into the list being rebuilt.
    ctx.agente = nullptr;
    session::CargarAgentes(settings, prefijo(), agentes, periodo, db::Timestamp::now(), ports.log);
}

std::string Server::prefijo() const {
    return session::buildPrefijoConfiguracion(conexion.UltimaBaseDatos, conexion.UltimaEmpresa);
}

}  // namespace v5::operations
