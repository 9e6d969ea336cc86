// vendalta5-server: the desktop program operators run all day.

#include <QCommandLineParser>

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
#include "platform/ProgramFolder.h"
#include "platform/SecretProtection.h"
#include "platform/Utf8FileNames.h"
#include "session/Settings.h"

using namespace v5;

int main(int argc, char** argv) {
    gui::GuiApplication app(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Vendalta5 Server"));
    options.addHelpOption();
    options.addVersionOption();
    QCommandLineOption home(QStringLiteral("home"), QStringLiteral("program folder (settings file, activity log)"),
                            QStringLiteral("DIR"));
    options.addOption(home);
    options.process(app);
    if (options.isSet(home)) platform::setProgramFolder(options.value(home).toStdString());

    platform::useUtf8FileNames();

    // Emptied by the window's start, once it knows no other process serves this folder.
    operations::ActivityLogFile log(operations::ActivityLogFile::defaultPath(), {},
                                    operations::ActivityLogFile::Start::Append);
    gui::GuiPorts ports;
    app.setOnError([&](const std::string& message) { gui::mostrarErrorGeneral(log, ports.dialogs, message); });
    operations::Server server(ports.ports(log), session::Settings(session::Settings::defaultPath(),
                                                                  platform::SecretProtection::forCurrentUser()));

    gui::TFormPrincipal window(server, ports, log);
    gui::RequestServiceDriver driver(server);
    window.setServiceDriver(driver);
    window.setScreenFactory(gui::ScreenKind::Configuration, gui::crearPantallaConfiguracion);
    window.setScreenFactory(gui::ScreenKind::Update, [](gui::ScreenHost& host, QWidget* parent) -> gui::Screen* {
        return new gui::TFormActualizacion(host, parent);
    });
    window.setScreenFactory(gui::ScreenKind::Iges, gui::igesScreenFactory());
    if (!window.start()) return 0;
    window.show();
    return app.exec();
}
