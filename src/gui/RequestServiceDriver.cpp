/*
 * Connects the window's timer, alarm and dashboard to the request service, its scheduler and the
 * iGes service. poll, reload and reloadNow first call ownsService and return false without working
 * when the folder's service lock is not this window's. sesionCargada is to run once a session is
 * loaded: it copies the connection to the loaders, sets the worker count and arms the scheduler
 * from the current time.
 */
#include "gui/RequestServiceDriver.h"

namespace v5::gui {

void RequestServiceDriver::sesionCargada() {
    // The loaders keep their own copy of the choices: a company change must reach them.
    server_.ctx.conexion = server_.conexion;
    service_.setWorkers(server_.agentes.general.TrabajadoresPeticiones);
    scheduler_.arm(std::time(nullptr));
    if (!ownsService()) {
        const std::string text =
            "El servicio de peticiones de esta carpeta ya está en marcha: " + serviceLock_.holder() +
            ". Esta ventana no atiende peticiones ni recarga los agentes.";
        server_.ports.log.add("Servicio de peticiones: ", text);
        server_.ports.dialogs.showMessage(text);
    }
}

bool RequestServiceDriver::ownsService() {
    // Once the lock is held, later calls return true without trying again; until then each call
    // attempts the lock again.
    return serviceLock_.held() || serviceLock_.tryLock("vendalta5-server");
}

std::optional<TimePoint> RequestServiceDriver::nextAlarm() const {
    // A disarmed alarm or a negative next reload gives no alarm.
    if (!scheduler_.alarm().on || scheduler_.nextReload() < 0) return std::nullopt;
    return std::chrono::system_clock::from_time_t(scheduler_.nextReload());
}

bool RequestServiceDriver::poll() {
    if (!ownsService()) return false;  // listening stays off
    const requests::PollReport r = service_.ComprobarPeticiones();
    // The OR keeps an earlier request to show the log until takeLogToShow clears it.
    logToShow_ = r.showLog() || logToShow_;
    // Only a poll that ran moves the scheduler on; that runs the after-poll callback set in the
    // constructor, the iGes processing.
    if (r.ran) scheduler_.runAfterPoll();
    return true;
}

bool RequestServiceDriver::reload() {
    // Called when the alarm is due: the scheduler runs the reload and moves the alarm on.
    if (!ownsService()) return false;
    // lastReload_ changes only when the tick reports a reload; any other result leaves it as it
    // was.
    if (scheduler_.tick(std::time(nullptr)) == requests::Scheduler::Ran::Reload)
        lastReload_ = std::chrono::system_clock::now();
    return true;
}

bool RequestServiceDriver::reloadNow() {
    if (!ownsService()) return false;
    if (service_.ActualizarTabletas().ran) lastReload_ = std::chrono::system_clock::now();
    return true;
}

std::vector<requests::AgentStatus> RequestServiceDriver::agentStatus() {
    // When the service has no figures yet, each configured agent is listed with only its code,
    // name and database.
    if (auto figures = service_.status(); !figures.empty()) return figures;
    std::vector<requests::AgentStatus> out;
    for (const auto& a : server_.agentes.agentes.rows())
        out.push_back({.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD});
    return out;
}

std::optional<requests::IgesStatus> RequestServiceDriver::igesStatus() {
    if (!iges_.programPresent()) return std::nullopt;
    return iges_.status();
}

}  // namespace v5::gui
