/*
 * Builds the idle driver's dashboard rows straight from the session's agent list.
 */
#include "gui/ServiceDriver.h"

namespace v5::gui {

std::vector<requests::AgentStatus> IdleServiceDriver::agentStatus() {
    std::vector<requests::AgentStatus> out;
    // One status per agent row, in list order; only code, name and database path are set.
    for (const auto& a : lista_.agentes.rows()) {
        requests::AgentStatus status;
        status.code = a.Codigo;
        status.name = a.Nombre;
        status.database = a.RutaBD;
        out.push_back(std::move(status));
    }
    return out;
}

}  // namespace v5::gui
