/*
 * Runs one unattended iGes cycle at a time. Procesar_iGes refuses re-entry, switches listening off
 * and runs runCycle. Then, whatever the outcome, it logs, stamps and saves the status, and
 * switches listening back on. runCycle launches the PC program loop against a deadline and
 * remembers a run left going in leftRunning_ and leftTablet_, so the next cycle resumes it. It
 * imports only once no run is left. status_ persists between cycles and is written to its own file
 * after each one.
 */
#include "requests/IgesService.h"

#include <system_error>

#include "operations/IgesOperation.h"
#include "platform/Paths.h"

namespace v5::requests {

const char* igesKindName(iges::Kind kind) {
    switch (kind) {
        case iges::Kind::Clientes: return "CLIENTES";
        case iges::Kind::AgendaNotas: return "NOTAS AGENDA";
        case iges::Kind::Cabeceras: return "VENTAS";
        case iges::Kind::DocumentosCobro: return "COBROS";
        case iges::Kind::Lineas: return "LÍNEAS";
    }
    return "";
}

// An empty statusFile means the server's configured igesStatusFile.
IgesService::IgesService(operations::Server& server, std::filesystem::path statusFile)
    : server_(server), statusFile_(statusFile.empty() ? server.paths.igesStatusFile : std::move(statusFile)) {}

bool IgesService::programPresent() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(operations::igesProgram(server_, program_), ec);
}

IgesCycleReport IgesService::Procesar_iGes(std::chrono::milliseconds patience) {
    IgesCycleReport report;
    // A cycle already running, or a missing program, returns a report with ran false, and neither
    // the status nor its file is touched.
    if (busy_ || !programPresent()) return report;
    busy_ = true;
    report.ran = true;
    operations::ServiceDialogs::Unattended unattended(server_.dialogos);
    auto& ports = server_.ports;
    ports.listening.MostrarEscucha(false);
    try {
        runCycle(patience, report);
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    // noteError also runs on success, so a cleared error resets logged_; the same error, if it
    // occurs again later, is logged again.
    noteError(report.error);
    status_.lastCycle = ports::nowText();
    // lastError keeps the previous error when this cycle succeeds; only a new failure replaces it.
    if (!report.error.empty()) status_.lastError = status_.lastCycle + " " + report.error;
    saveStatus();
    ports.progress.setLabel("");
    busy_ = false;
    ports.listening.MostrarEscucha(true);
    return report;
}

void IgesService::runCycle(std::chrono::milliseconds patience, IgesCycleReport& report) {
    auto& ports = server_.ports;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    iges::SyncOptions sync{.program = operations::igesProgram(server_, program_)};
    // With a run left going, the loop resumes at that run's tablet; otherwise it starts at tablet
    // 1.
    sync.firstTablet = leftRunning_ > 0 ? leftTablet_ : 1;
    sync.leftRunning = leftRunning_;
    // The deadline is fixed when the cycle starts, so patience bounds the whole loop rather than
    // each tablet.
    sync.keepWaiting = [deadline] { return std::chrono::steady_clock::now() < deadline; };
    sync.sayFailure = false;
    report.sync = iges::Sincronizar_Datos_iGes(sync, ports);
    leftRunning_ = report.sync.leftRunning;
    leftTablet_ = report.sync.leftTablet;
    status_.syncing = leftRunning_ > 0 ? "tableta iGes nº " + std::to_string(leftTablet_) : "";
    if (!report.sync.failure.empty()) {
        report.error = report.sync.failure;
        return;
    }
    // The run still writes the staging tables: the import waits for the loop's end.
    if (leftRunning_ > 0) return;

    report.imported = true;
    report.import = operations::importIges(server_, {.tablet = -1,
                                                     .onStep =
                                                         [&ports](const std::string& text) {
                                                             ports.progress.setLabel(text);
                                                             ports.progress.pump();
                                                         },
                                                     .logFailure = false});
    report.error = report.import.failure;
    // The kinds are replaced only when the import ran; a cycle that stops early keeps the previous
    // figures.
    status_.kinds.clear();
    for (const auto& k : report.import.kinds)
        status_.kinds.push_back({.name = igesKindName(k.kind), .waiting = k.after, .inError = k.errorsAfter});
}

void IgesService::noteError(const std::string& error) {
    if (!error.empty() && error != logged_) server_.ports.log.add("Procesar_iGes: ", error);
    logged_ = error;
}

void IgesService::saveStatus() {
    try {
        statusFile_.write(status_);
    } catch (const std::exception& e) {
        server_.ports.log.add(platform::kIgesStatusFileName, e.what());
    }
}

}  // namespace v5::requests
