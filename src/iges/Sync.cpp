/*
 * Runs the external PC program once per tablet number, from firstTablet to lastTablet, updating
 * the progress label and pumping window events while each run is awaited. The loop stops on a
 * missing program, a run that cannot start, an exit code other than 0, 2 or 3, or a run still
 * going when the wait ended. That last run's process and tablet go into the report, so a later
 * call can resume waiting instead of starting it twice.
 */
#include "iges/Sync.h"

#include <system_error>

#include "platform/ProcessLauncher.h"

namespace v5::iges {

namespace {

void tell(ports::Ports& ports, const std::string& title, const std::string& text) {
    ports.log.add(title, text);
    // The message is always logged. A box is shown only when someone is there.
    if (!ports.dialogs.unattended()) ports.dialogs.AvisoError(title, text);
}

}  // namespace

bool continuesAfter(int exitCode) {
    // Any other exit code ends the loop after its code is recorded.
    return exitCode == 0 || exitCode == 2 || exitCode == 3;
}

std::vector<std::string> syncArguments(int tablet) {
    return {"/SYNCI", "/INC=" + std::to_string(tablet), "/NBI"};
}

SyncReport Sincronizar_Datos_iGes(const SyncOptions& options, ports::Ports ports) {
    SyncReport report;
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(options.program, ec)) {
        const std::string folder = options.program.parent_path().string() + "/";
        report.failure = "No se ha encontrado " + options.program.string() + "\n\n" +
                         "Compruebe que tiene instalado iGesPC en la carpeta " + folder;
        if (options.sayFailure) tell(ports, "No se encuentra iGesPC.exe", report.failure);
        return report;
    }
    int tablet = options.firstTablet;
    for (; tablet <= options.lastTablet; ++tablet) {
        const std::string label = "Sincronizando la tableta iGes nº " + std::to_string(tablet) + " ...";
        ports.progress.setLabel(label);
        ports.progress.pump();
        platform::LaunchRequest run{.program = options.program,
                                    .arguments = syncArguments(tablet),
                                    .workingFolder = options.program.parent_path(),
                                    // The window's events run between polls; the wait sleeps in between.
                                    .whileWaiting =
                                        [&ports, &options] {
                                            ports.progress.pump();
                                            return !options.keepWaiting || options.keepWaiting();
                                        },
                                    .pollInterval = options.pollInterval};
        // Only the call's first tablet can resume an earlier process. Every later tablet is
        // started afresh.
        const bool resumed = tablet == options.firstTablet && options.leftRunning > 0;
        const platform::LaunchResult r =
            resumed ? platform::waitAgain(options.leftRunning, run) : platform::runAndWait(run);
        // The run is still going: no exit code is recorded. The next call can pass leftTablet as
        // firstTablet and the pid as leftRunning.
        if (r.started && !r.finished && r.error.empty()) {
            report.leftRunning = r.pid;
            report.leftTablet = tablet;
            break;
        }
        if (!r.started) {
            // Nothing will start the next one either: one message, not one per tablet.
            report.failure = "No se pudo iniciar " + options.program.string() + " para la tableta iGes nº " +
                             std::to_string(tablet) + ": " + r.error;
            if (options.sayFailure) tell(ports, "Error al ejecutar iGesPC", report.failure);
            break;
        }
        report.exitCodes.push_back(r.exitCode);
        if (!continuesAfter(r.exitCode)) break;
    }
    ports.progress.setLabel("");
    // Running past lastTablet gives 0. Otherwise it gives the tablets before the stopping one; for
    // example, stopping at tablet 5 gives 4.
    report.synchronised = tablet > options.lastTablet ? 0 : tablet - 1;
    return report;
}

}  // namespace v5::iges
