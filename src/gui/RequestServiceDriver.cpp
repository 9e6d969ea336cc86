#include "gui/RequestServiceDriver.h"

namespace v5::gui {

void RequestServiceDriver::sesionCargada() {
    // The loaders keep their own copy of the choices: a company change must reach them.
    server_.ctx.conexion = server_.conexion;
    scheduler_.arm(std::time(nullptr));
}

std::optional<TimePoint> RequestServiceDriver::nextAlarm() const {
    if (!scheduler_.alarm().on || scheduler_.nextReload() < 0) return std::nullopt;
    return std::chrono::system_clock::from_time_t(scheduler_.nextReload());
}

bool RequestServiceDriver::poll() {
    service_.ComprobarPeticiones();
    return true;
}

bool RequestServiceDriver::reload() {
    // Called when the alarm is due: the scheduler runs the reload and moves the alarm on.
    scheduler_.tick(std::time(nullptr));
    return true;
}

std::vector<requests::AgentStatus> RequestServiceDriver::agentStatus() {
    if (!service_.status().empty()) return service_.status();
    std::vector<requests::AgentStatus> out;
    for (const auto& a : server_.agentes.agentes.rows())
        out.push_back({.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD});
    return out;
}

}  // namespace v5::gui
