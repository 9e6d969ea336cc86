// The desktop program with the real request service behind its window: a request a tablet
// leaves in its exchange database shows on the dashboard after the window's own poll, and
// what would stop the poll in a box goes to the activity log instead.

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "ExchangeDb.h"
#include "GuiTestSupport.h"
#include "TabletSim.h"
#include "gui/AgentDashboard.h"
#include "gui/MainWindow.h"
#include "gui/QtPorts.h"
#include "gui/RequestServiceDriver.h"
#include "gui/SignInDialog.h"
#include "operations/ActivityLogFile.h"
#include "operations/Locks.h"
#include "operations/Server.h"
#include "platform/FileLock.h"

using namespace v5;

namespace {

const std::string kBaseDemo = "Distribuciones Peñalara";

// The window signed in to the demo ERP with one agent on `exchange`, polling every second.
struct ServedWindow {
    explicit ServedWindow(test::ExchangeDb& exchange) {
        // The shared demo ERP is no place for the iGes cycle of an installed PC program.
        std::ofstream(home / "conf_Tablet.ini") << "[IGES]\nRUTAIGESPC=" << (home / "sin-iGesPC").string() << "\n";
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
        window.setServiceDriver(driver);
        test::whenModal<gui::TFormLogin>([](gui::TFormLogin* login) {
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")), Qt::LeftButton);
        });
    }
    ~ServedWindow() { server.datos.liberarBDs_Tablet(); }

    std::string logText() const {
        std::ifstream in(home / "Vendalta5_Servidor_LOG.txt");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    test::ProgramHome home;
    operations::ActivityLogFile log{home / "Vendalta5_Servidor_LOG.txt"};
    gui::GuiPorts ports;
    operations::Server server{ports.ports(log), session::Settings(home / "conf_Tablet.ini", home.protection())};
    gui::TFormPrincipal window{server, ports, log};
    gui::RequestServiceDriver driver{server};
};

}  // namespace

class ServiceTest : public QObject {
    Q_OBJECT
private slots:
    void theDashboardShowsARequestLeftByATablet() {
        test::ExchangeDb exchange(db::Engine::Firebird);
        // Every client, for no day: it waits (a client the ERP does not send would be answered).
        tabletsim::leaveRequest(exchange.conn(), {.type = "E", .kind = "CL"});
        ServedWindow w(exchange);
        QVERIFY(w.window.start());
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        auto* tabla = w.window.dashboard();
        QTRY_VERIFY_WITH_TIMEOUT(
            tabla->rowCount() == 1 && tabla->texto(0, gui::AgentDashboard::PeticionesPendientes).contains("E CL"),
            20000);
        QVERIFY(w.window.escuchando());
        test::shot(&w.window);
    }

    // A new client the ERP rejects: by hand its import shows a box; in the window's polls it
    // is one log line, and the polls go on without anyone clicking.
    void aRejectedNewClientStopsNoPoll() {
        test::ExchangeDb exchange(db::Engine::Firebird);
        tabletsim::writeNewClient(exchange.conn(), {.code = "N1", .name = " ", .fields = {}});
        ServedWindow w(exchange);
        bool boxShown = false;
        test::whenModal<QMessageBox>([](QMessageBox* box) { box->accept(); }, &boxShown);
        QVERIFY(w.window.start());
        w.window.show();

        const auto polled = [&] {
            return w.window.dashboard()->rowCount() == 1 &&
                   !w.window.dashboard()->texto(0, gui::AgentDashboard::UltimaConsulta).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(polled(), 20000);
        const QString first = w.window.dashboard()->texto(0, gui::AgentDashboard::UltimaConsulta);
        QTRY_VERIFY_WITH_TIMEOUT(w.window.dashboard()->texto(0, gui::AgentDashboard::UltimaConsulta) != first, 20000);
        QVERIFY(!boxShown);
        const std::string log = w.logText();
        const auto at = log.find("Aviso: >DatosVentas.tCliente.Post; = ");
        QVERIFY2(at != std::string::npos, log.c_str());
        QVERIFY2(log.find("Aviso: >DatosVentas.tCliente.Post; = ", at + 1) == std::string::npos, "logged once");
        test::shot(&w.window);
    }

    // A window opened while `serve` runs on the same folder stays off and leaves the
    // service's activity log as it is.
    void aWindowBesideARunningServiceKeepsItsLog() {
        test::ExchangeDb exchange(db::Engine::Firebird);
        ServedWindow w(exchange);
        platform::FileLock serve(operations::serviceLockPath(w.home.path()));
        QVERIFY(serve.tryLock("vendalta5-cli serve"));
        w.log.add("Servicio: ", "una línea del servicio");
        bool boxShown = false;
        test::whenModal<QMessageBox>([](QMessageBox* box) { box->accept(); }, &boxShown);
        QVERIFY(w.window.start());

        const std::string log = w.logText();
        QVERIFY2(log.find("una línea del servicio") != std::string::npos, log.c_str());
        QVERIFY2(log.find("ya está en marcha") != std::string::npos, log.c_str());
        QVERIFY(boxShown);
    }
};

V5_GUI_TEST_MAIN(ServiceTest)
#include "ServiceTest.moc"
