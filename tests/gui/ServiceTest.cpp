// The desktop program with the real request service behind its window: a request a tablet
// leaves in its exchange database shows on the dashboard after the window's own poll.

#include <QPushButton>
#include <QtTest>

#include <memory>

#include "ExchangeDb.h"
#include "GuiTestSupport.h"
#include "TabletSim.h"
#include "gui/AgentDashboard.h"
#include "gui/MainWindow.h"
#include "gui/QtPorts.h"
#include "gui/RequestServiceDriver.h"
#include "gui/SignInDialog.h"
#include "operations/ActivityLogFile.h"
#include "operations/Server.h"

using namespace v5;

namespace {

const std::string kBaseDemo = "Distribuciones Peñalara";

}  // namespace

class ServiceTest : public QObject {
    Q_OBJECT
private slots:
    void theDashboardShowsARequestLeftByATablet() {
        test::ProgramHome home;
        test::ExchangeDb exchange(db::Engine::Firebird);
        tabletsim::leaveRequest(exchange.conn(), {.type = "E", .kind = "CL", .code = "C-17"});

        operations::ActivityLogFile log{home / "Vendalta5_Servidor_LOG.txt"};
        gui::GuiPorts ports;
        operations::Server server(ports.ports(log), session::Settings(home / "conf_Tablet.ini", home.protection()));
        const std::string prefijo = session::buildPrefijoConfiguracion(kBaseDemo, 1);
        session::AgentSettings agente;
        agente.Codigo = "001";
        agente.Nombre = "Ana";
        agente.RutaBD = exchange.path();
        session::GeneralSettings general;
        general.Num_Agentes = 1;
        general.ActualizarCada_Segundos = 1;
        server.settings.writeGeneral(prefijo, general);
        server.settings.writeAgents(prefijo, {agente});
        session::ConnectionSettings c;
        c.RecordarClave = 1;
        c.UltimaClave = test::sysdbaPassword();
        c.UltimaBaseDatos = kBaseDemo;
        c.UltimaEmpresa = 1;
        server.settings.writeConnection(c);

        gui::TFormPrincipal window(
            {server.settings, server.datos, server.conexion, server.agentes, server.periodo, log, ports});
        gui::RequestServiceDriver driver(server);
        window.setServiceDriver(driver);
        test::whenModal<gui::TFormLogin>([](gui::TFormLogin* login) {
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")), Qt::LeftButton);
        });
        QVERIFY(window.start());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* tabla = window.dashboard();
        QTRY_VERIFY_WITH_TIMEOUT(tabla->rowCount() == 1 &&
                                     tabla->texto(0, gui::AgentDashboard::PeticionesPendientes).contains("E CL"),
                                 20000);
        QVERIFY(window.escuchando());
        test::shot(&window);
        server.datos.liberarBDs_Tablet();
    }
};

QTEST_MAIN(ServiceTest)
#include "ServiceTest.moc"
