#pragma once
// Saving the tablet configuration, as closing its screen and the configure commands do: the
// general options and the agent list written to the settings file in one replacement, then
// the databases of every agent that has none created. And what the screen checks and looks
// up on the way: an agent already in the list, a new tablet's row, the ERP's routes and
// pre-sale agents.

#include <optional>
#include <string>
#include <vector>

#include "exchange/CrearBDs.h"
#include "operations/Server.h"
#include "session/Settings.h"

namespace v5::operations {

// What the configuration edits.
struct TabletConfiguration {
    session::GeneralSettings general;             // Num_Agentes follows the list
    std::vector<session::AgentSettings> agentes;  // written as sections 1, 2... in this order
};

struct ConfigurationReport {
    std::string errorEscritura;          // why the settings file was not written; empty when it was
    exchange::InformeCreacion creacion;  // the agents whose Firebird database was missing
    std::vector<std::string> fallos;     // every failure, one line each, as the operator reads it
    bool escrito() const { return errorEscritura.empty(); }
};

// Writes the session's connection, the general keys and one agent section per agent from 1
// in one replacement of the settings file (the sections of agents no longer listed go).
// Once written, the session's general values and agent list are the saved ones, and each
// agent whose Firebird file does not exist gets its databases (one whose SQLite copy alone
// is missing gets none: its tablet may be synchronising through the Firebird one). Progress
// goes to the ports; nothing is thrown, every failure comes back in the report. A failed
// write creates nothing.
ConfigurationReport GuardarConfiguracion(Server& server, const TabletConfiguration& configuracion);

// The configuration as the settings file holds it for the signed-in database and company:
// the agent sections that count, in their numbers' order.
TabletConfiguration configuracionGuardada(const Server& server);

// Why the agent cannot be added to the list (it is there already), or nothing.
std::optional<std::string> motivoAgenteRepetido(const std::vector<session::AgentSettings>& agentes,
                                                const std::string& codigo);

// A new tablet's row: its paths under the data folder, every slot empty with load type 0.
session::AgentSettings nuevaTableta(const std::string& carpetaDatos, int IdAgente, const std::string& CodigoAgente,
                                    const std::string& NombreAgente);

// A route of the ERP as the route lookups list it.
struct RutaERP {
    std::string NOMBRE;
    std::string CODIGO;
    int IDRUTAS = 0;
};
inline constexpr const char* kRutaPreventa = "P";
inline constexpr const char* kRutaReparto = "R";
// The ERP's routes of that type (kRutaPreventa, kRutaReparto), by name. Throws when the ERP
// cannot be read.
std::vector<RutaERP> rutasERP(Server& server, const std::string& TIPORUTA);

// A sales agent of the ERP as the new tablet dialog lists it.
struct AgenteERP {
    std::string CODIGO;
    std::string NOMBRE;
    int IDAGENTESVENTA = 0;
};
// The ERP's pre-sale agents, by code. Throws when the ERP cannot be read.
std::vector<AgenteERP> agentesPreventaERP(Server& server);

}  // namespace v5::operations
