// vendalta5-server: the desktop program operators run all day.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

#include "gui/ConfigurationScreen.h"
#include "gui/ErrorDisplay.h"
#include "gui/IgesScreen.h"
#include "gui/MainWindow.h"
#include "gui/QtPorts.h"
#include "gui/RequestServiceDriver.h"
#include "gui/ServiceDriver.h"
#include "gui/UpdateScreen.h"
#include "operations/ActivityLogFile.h"
#include "operations/Server.h"
#include "platform/Paths.h"
#include "platform/SecretProtection.h"
#include "platform/Utf8FileNames.h"
#include "session/Settings.h"

using namespace v5;

namespace {

// --help and --version answer without a display (manual pages are made from them at build time).
bool onlyAsksForText(int argc, char** argv) {
    // Each argument after the program name is compared with every text-only flag; one match is
    // enough.
    for (int i = 1; i < argc; ++i)
        for (const char* flag : {"--help", "-h", "--help-all", "--version", "-v"})
            if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

}  // namespace

// Parses the options, builds the paths, log, ports and server, wires the window's driver and
// screen factories, then starts the window before showing it.
int main(int argc, char** argv) {
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Vendalta5 Server, el programa de escritorio"));
    options.addHelpOption();
    options.addVersionOption();
    QCommandLineOption home(QStringLiteral("home"),
                            QStringLiteral("carpeta del programa (configuración, registro de actividad); por defecto "
                                           "$VENDALTA5_HOME, o /var/lib/vendalta5 si está instalado, o la carpeta del "
                                           "ejecutable"),
                            QStringLiteral("CARPETA"));
    options.addOption(home);
    // A QCoreApplication suffices here, so help and version work without a display; process exits,
    // so the GuiApplication below is never built.
    if (onlyAsksForText(argc, argv)) {
        QCoreApplication text(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("vendalta5-server"));
        QCoreApplication::setApplicationVersion(QStringLiteral(V5_VERSION));
        options.process(text);  // prints and exits
    }
    gui::GuiApplication app(argc, argv);
    // Handles the same options again under the GUI application, --home included.
    options.process(app);
    // When --home is absent its value is empty; pathsOfThisProcess works out the folder from the
    // empty value.
    const platform::Paths paths = platform::pathsOfThisProcess(options.value(home).toStdString());

    platform::useUtf8FileNames();

    // Emptied by the window's start, once it knows no other process serves this folder.
    operations::ActivityLogFile log(paths.activityLog, {}, operations::ActivityLogFile::Start::Append);
    gui::GuiPorts ports;
    // The handler captures log and ports by reference; both are locals of main and live until
    // app.exec returns.
    app.setOnError([&](const std::string& message) { gui::mostrarErrorGeneral(log, ports.dialogs, message); });
    operations::Server server(
        ports.ports(log), session::Settings(paths.settingsFile, platform::SecretProtection::forCurrentUser()), paths);

    gui::TFormPrincipal window(server, ports, log);
    gui::RequestServiceDriver driver(server);
    // The window is given the driver by reference, and the driver lives on main's stack alongside
    // it.
    window.setServiceDriver(driver);
    window.setScreenFactory(gui::ScreenKind::Configuration, gui::crearPantallaConfiguracion);
    window.setScreenFactory(gui::ScreenKind::Update, [](gui::ScreenHost& host, QWidget* parent) -> gui::Screen* {
        return new gui::TFormActualizacion(host, parent);
    });
    window.setScreenFactory(gui::ScreenKind::Iges, gui::igesScreenFactory());
    // A failed start ends the program with status 0 without showing the window.
    if (!window.start()) return 0;
    window.show();
    return app.exec();
}
