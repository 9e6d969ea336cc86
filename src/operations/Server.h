#pragma once
// The server's core on one session, as the command line, the desktop window, the request
// service and the periodic reload all use it: the session and its sign-in, the settings
// file, the agent list, the shared load switches and the loader modules of both engines
// (the composition root). Operations (LoadOperation.h, and the imports and polls that come
// next) take a Server and return their reports as values.

#include <memory>
#include <optional>
#include <string>

#include "loaders/LoaderContext.h"
#include "loaders/LoaderState.h"
#include "loaders/articles/DatosArticulos.h"
#include "loaders/clients/DatosClientes.h"
#include "loaders/masters/DatosMaestros.h"
#include "loaders/sales/DatosVentas.h"
#include "operations/Locks.h"
#include "operations/ServiceDialogs.h"
#include "platform/Paths.h"
#include "platform/SecretProtection.h"
#include "ports/Ports.h"
#include "session/Agentes.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

namespace v5::operations {

// The loader modules of both engines on one loader context, created once.
struct LoaderModules {
    explicit LoaderModules(loaders::LoaderContext& ctx)
        : ventas(ctx), ventasSQLite(ctx), maestros(ctx, ventas), maestrosSQLite(ctx, ventasSQLite), articulos(ctx),
          articulosSQLite(ctx), clientes(ctx), clientesSQLite(ctx) {}

    loaders::TDatosVentas ventas;
    loaders::TDatosVentasSQLite ventasSQLite;
    loaders::TDatosMaestros maestros;
    loaders::TDatosMaestrosSQLite maestrosSQLite;
    loaders::TDatosArticulos articulos;
    loaders::TDatosArticulosSQLite articulosSQLite;
    loaders::TDatosClientes clientes;
    loaders::TDatosClientesSQLite clientesSQLite;

    loaders::MasterDataLoader& masters(db::Engine engine) {
        if (engine == db::Engine::Firebird) return maestros;
        return maestrosSQLite;
    }
    loaders::ArticleLoader& articles(db::Engine engine) {
        if (engine == db::Engine::Firebird) return articulos;
        return articulosSQLite;
    }
    loaders::ClientLoader& clients(db::Engine engine) {
        if (engine == db::Engine::Firebird) return clientes;
        return clientesSQLite;
    }
};

class Server {
public:
    // `paths`: by default every file in the settings file's folder.
    Server(ports::Ports ports, session::Settings settings, std::optional<platform::Paths> paths = {});
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Signs in with these choices (nothing is written); throws when it cannot.
    void signIn(session::ConnectionSettings c);
    // Signs in from the remembered choices and password, or this password when given (a
    // service's credential: the operator's protected store is not its own).
    void signInFromStored(std::optional<std::string> password = {});
    // Reloads the agent list of the signed-in database and company.
    void loadAgents();

    // The settings prefix of the signed-in database and company.
    std::string prefijo() const;

    // Between the core and the operator's dialogs: boxes become log lines while the
    // request service works unattended. Declared first: every part below talks through it.
    ServiceDialogs dialogos;
    ports::Ports ports;
    session::Settings settings;
    platform::Paths paths;
    session::TDatosSesion datos;
    session::ConnectionSettings conexion;  // the signed-in choices
    session::ListaAgentes agentes;
    session::PeriodoConsumo periodo;
    loaders::LoaderState estado;
    loaders::LoaderContext ctx;
    LoaderModules modules;
    AgentLocks locks;  // against other processes, in the program folder
};

// Why an operation could not start (no remembered sign-in, an unknown agent...).
class OperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace v5::operations
