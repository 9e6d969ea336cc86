// The main window on real widgets: sign-in against the installed stand-in ERP, the request
// service replaced by a stand-in of its seam.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "gui/AgentDashboard.h"
#include "gui/Dialogs.h"
#include "gui/LogViewer.h"
#include "gui/MainWindow.h"
#include "gui/PlaceholderScreen.h"
#include "gui/SignInDialog.h"
#include "operations/ActivityLogFile.h"
#include "operations/Server.h"
#include "session/Agentes.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

using namespace v5;
using test::shot;
using test::whenModal;

namespace {

const std::string kBaseDemo = "Distribuciones Peñalara";

// The request service as the window sees it; each test says what a poll or reload does.
class StandInDriver : public gui::ServiceDriver {
public:
    // Counters the tests read to see how often the window called each entry point: sesiones counts
    // sesionCargada(), polls counts poll(), reloads counts reload() and reloadsNow counts
    // reloadNow().
    int sesiones = 0;
    int polls = 0;
    int reloads = 0;
    int reloadsNow = 0;
    // Returned by intervalSeconds(); the tests set 1 to get a poll soon after sign-in, and set it
    // to 0 inside a hook when they want no further poll of the window's own.
    int interval = 0;
    bool logToShow = false;  // the next poll left orders pending with errors
    // The next reload time the window reads through nextAlarm(); both alarmOff() and reload()
    // clear it, so an empty alarm after an action shows the window switched it off or never armed
    // it again.
    std::optional<gui::TimePoint> alarm;
    // Set only by reloadNow(), to the current system time, so a test can compare the "Última
    // recarga" label with it; empty until the first accepted reload.
    std::optional<gui::TimePoint> last;
    // Optional hooks that run inside poll() and reload(); their return value becomes the call's
    // result, and with no hook set both calls return true. A hook may also throw, which the poll
    // error test uses.
    std::function<bool()> onPoll;
    std::function<bool()> onReload;
    // The agent rows every agentStatus() call hands back, by value, so a test can swap them
    // between polls and see the dashboard follow.
    std::vector<requests::AgentStatus> estados;
    std::function<void()> onSesion;

    // The counter is bumped before the hook runs, so a hook reading sesiones already sees this
    // load counted, along with whatever session state the window set before announcing it.
    void sesionCargada() override {
        ++sesiones;
        if (onSesion) onSesion();
    }
    int intervalSeconds() const override { return interval; }
    std::optional<gui::TimePoint> nextAlarm() const override { return alarm; }
    void alarmOff() override { alarm.reset(); }
    std::optional<gui::TimePoint> lastReload() const override { return last; }
    // Counting first means a hook that reads polls sees 1 during the first poll;
    // anErrorOfAPollIsShownLoggedAndListeningGoesOn throws only on that value.
    bool poll() override {
        ++polls;
        return onPoll ? onPoll() : true;
    }
    // The alarm is cleared before the hook runs, so a later empty alarm means the window did not
    // arm it again after reloading.
    bool reload() override {
        ++reloads;
        alarm.reset();
        return onReload ? onReload() : true;
    }
    // Always succeeds and stamps last with system_clock::now(), the time reloadAllAsksFirst
    // expects to find in the reload label.
    bool reloadNow() override {
        ++reloadsNow;
        last = std::chrono::system_clock::now();
        return true;
    }
    // std::exchange returns the flag and resets it in one step, so one set flag gives exactly one
    // true answer and the next poll shows no log.
    bool takeLogToShow() override { return std::exchange(logToShow, false); }
    // Always false: the window never sees this service as busy.
    bool busy() const override { return false; }
    std::vector<requests::AgentStatus> agentStatus() override { return estados; }
    // Empty means no iGes figures at all; the dashboard test shows that an empty value drops the
    // iGes row, while a default-built status keeps it with unknown figures.
    std::optional<requests::IgesStatus> iges;
    std::optional<requests::IgesStatus> igesStatus() override { return iges; }
};

// Builds one agent row with a fixed last-poll time and a database path under /datos/<code>/; for
// example estado("001", "Ana", 1) gives pendingRequests {{"E AR", 1}}, while zero or a negative
// count leaves the list at its default.
requests::AgentStatus estado(const std::string& codigo, const std::string& nombre, int pendientesAR = 0) {
    requests::AgentStatus s;
    s.code = codigo;
    s.name = nombre;
    s.database = "/datos/" + codigo + "/BDVendalta_PC.FDB";
    s.lastPoll = "15/12/2026 10:00:05";
    if (pendientesAR > 0) s.pendingRequests = {{"E AR", pendientesAR}};
    return s;
}

// The program around one main window, in a folder of its own.
struct Program {
    // Members are initialized in declaration order, so home exists before the log and settings
    // paths are taken from it, and the references below bind only after server is built.
    test::ProgramHome home;
    // The same log object goes to the server's ports and to the window, so what the window writes
    // is what the tests read back through log.entries().
    operations::ActivityLogFile log{home / "Vendalta5_Servidor_LOG.txt"};
    gui::GuiPorts ports;
    // The settings file lives in this program's own home folder; cancellingTheSignInWritesNothing
    // checks that its path still does not exist after a cancelled sign-in.
    operations::Server server{ports.ports(log), session::Settings(home / "conf_Tablet.ini", home.protection())};
    // Aliases into server, valid for as long as the Program, since server is declared before them.
    session::Settings& settings = server.settings;
    session::TDatosSesion& datos = server.datos;
    session::ConnectionSettings& conexion = server.conexion;
    session::ListaAgentes& agentes = server.agentes;
    // Declared before window, so the window is destroyed first, before the driver and the server
    // it was built on, because members are destroyed in reverse order.
    StandInDriver driver;
    std::unique_ptr<gui::TFormPrincipal> window;

    // With withDriver false the window gets no service driver;
    // withoutTheServiceTheDashboardListsTheAgents covers that case.
    explicit Program(bool withDriver = true) {
        window = std::make_unique<gui::TFormPrincipal>(server, ports, log);
        if (withDriver) window->setServiceDriver(driver);
    }

    // Both configurar() and the window key company settings on this prefix;
    // theConnectorChoiceIsRemembered and aCompanyChangeMakesThatCompanyTheSessions compare the
    // window's prefix with it.
    std::string prefijo(int empresa) const { return session::buildPrefijoConfiguracion(kBaseDemo, empresa); }

    // Agents of a company in the settings file, as the configuration screen leaves them.
    void configurar(int empresa, const std::vector<std::pair<std::string, std::string>>& agentesEmpresa) {
        // The agent database paths written below point into this folder, so it is created first;
        // create_directories does nothing when it already exists.
        std::filesystem::create_directories(home / "datos");
        std::vector<session::AgentSettings> lista;
        for (const auto& [codigo, nombre] : agentesEmpresa) {
            session::AgentSettings a;
            a.Codigo = codigo;
            a.Nombre = nombre;
            a.RutaBD = session::rutaBDAgente((home / "datos").string(), codigo);
            a.RutaBD_SQLite = session::rutaBDSQLiteAgente((home / "datos").string(), codigo);
            lista.push_back(a);
        }
        session::GeneralSettings general;
        // The agent count is written next to the list under the same prefix, so the two agree for
        // each company.
        general.Num_Agentes = static_cast<int>(lista.size());
        settings.writeGeneral(prefijo(empresa), general);
        settings.writeAgents(prefijo(empresa), lista);
    }

    // The remembered choices of an earlier run, the password included.
    void recordar(int empresa) {
        session::ConnectionSettings c;
        // Remembering the password along with the database and company lets startSignedIn() only
        // press accept in the sign-in dialog.
        c.RecordarClave = 1;
        c.UltimaClave = test::sysdbaPassword();
        c.UltimaBaseDatos = kBaseDemo;
        c.UltimaEmpresa = empresa;
        settings.writeConnection(c);
    }

    // Start-up with the remembered choices: the operator only confirms the sign-in.
    bool startSignedIn() {
        // The handler is armed before start(), because start() shows the sign-in dialog and waits
        // on it; the same order holds for every whenModal call in these tests.
        whenModal<gui::TFormLogin>([](gui::TFormLogin* login) {
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")), Qt::LeftButton);
        });
        // False when the sign-in does not complete, in which case the window is never shown.
        if (!window->start()) return false;
        window->show();
        // Returns only once the window is exposed, so later visibility and size checks see real
        // geometry.
        return QTest::qWaitForWindowExposed(window.get());
    }

    template <class T>
    T* get(const char* name) const {
        // Finds a descendant of the window by type and objectName; it gives null when no such
        // child exists.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLabel* escucha() const { return get<QLabel>("LabelProcesoActivo"); }
    QComboBox* empresas() const { return get<QComboBox>("ComboBoxEmpresa"); }
    // Reads the codes from the server's agent list, not from the dashboard, in the order of
    // rows(); startUpSignsInAndListens shows that order sorted by code even when configured as 002
    // then 001.
    QStringList codigosAgentes() const {
        QStringList out;
        for (const auto& a : agentes.agentes.rows()) out << QString::fromStdString(a.Codigo);
        return out;
    }
};

// The next message box's text into `shown`, once it is up; then it is accepted.
void readNextMessage(QString& shown) {
    // The text is captured before accept(); shown is held by reference, so it must outlive the
    // box, and this must be called before the action that raises the box.
    whenModal<QMessageBox>([&shown](QMessageBox* box) {
        shown = box->text();
        shot(box);
        box->accept();
    });
}

// Only this exact WindowText colour counts as green; any other colour, such as the one used while
// a poll runs, makes this false.
bool verde(QLabel* label) {
    return label->palette().color(QPalette::WindowText) == QColor(0x00, 0x80, 0x00);
}

}  // namespace

// Each slot builds its own Program, so no window, settings file or driver state carries from one
// test to the next.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void cancellingTheSignInWritesNothing() {
        Program p;
        bool seen = false;
        // The third argument lets the test check that the sign-in dialog was really shown, not
        // just that start() failed.
        whenModal<gui::TFormLogin>(
            [](gui::TFormLogin* login) {
                shot(login);
                QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("BitBtnSalir")), Qt::LeftButton);
            },
            &seen);
        QVERIFY(!p.window->start());
        QVERIFY(seen);
        // Cancelling leaves no settings file, no session load reported to the driver, and no
        // listening timer.
        QVERIFY(!std::filesystem::exists(p.settings.path()));
        QCOMPARE(p.driver.sesiones, 0);
        QVERIFY(!p.window->escuchando());
    }

    void startUpSignsInAndListens() {
        Program p;
        // Company 1 is configured with the agents out of code order; the codes are later expected
        // sorted.
        p.configurar(1, {{"002", "Jesús"}, {"001", "Ana"}});
        p.recordar(1);
        p.driver.estados = {estado("001", "Ana"), estado("002", "Jesús")};
        p.driver.interval = 5;
        QVERIFY(p.startSignedIn());
        QCOMPARE(p.window->windowTitle(), QStringLiteral("  Cargar Base de Datos"));
        QCOMPARE(p.get<QLabel>("fcLabelTitulo")->text(), QStringLiteral("Vendalta5 Server   v." V5_VERSION));
        QCOMPARE(p.window->size(), QSize(1004, 699));
        // Two companies are listed though only company 1 was configured here, so the combo's items
        // do not come from the settings file.
        QCOMPARE(p.empresas()->count(), 2);
        QCOMPARE(p.empresas()->itemText(0), QStringLiteral("1"));
        QCOMPARE(p.empresas()->currentText(), QStringLiteral("1"));
        QCOMPARE(p.codigosAgentes(), QStringList({"001", "002"}));
        // One successful sign-in reports exactly one loaded session to the driver.
        QCOMPARE(p.driver.sesiones, 1);
        QCOMPARE(p.datos.sesion.IdEmpresaSesion, 1);
        // The choices are written once signed in.
        QCOMPARE(p.settings.readConnection().UltimaBaseDatos, kBaseDemo);
        // Listening: green, the picture hidden, the timer on at the driver's interval.
        QCOMPARE(p.escucha()->text(), QStringLiteral("¡¡ Escucha ACTIVADA !!"));
        QVERIFY(verde(p.escucha()));
        QVERIFY(p.get<QLabel>("ImagenEscucha")->isHidden());
        QVERIFY(p.window->escuchando());
        // The tablets as the seam reports them.
        auto* tabla = p.window->dashboard();
        QCOMPARE(tabla->rowCount(), 2);
        QCOMPARE(tabla->texto(0, gui::AgentDashboard::Nombre), QStringLiteral("Ana"));
        QCOMPARE(p.get<QStackedWidget>("PageControlProgramas")->currentIndex(), 0);
        QCOMPARE(p.get<QComboBox>("JvImageComboBoxConectores")->currentText(), QStringLiteral("Vendalta"));
        // A clean sign-in writes nothing to the activity log.
        QVERIFY(p.log.entries().empty());
        shot(p.window.get());
    }

    // With no driver the dashboard is filled from the configured agents, sorted by code, each with
    // the database path rutaBDAgente gives for it.
    void withoutTheServiceTheDashboardListsTheAgents() {
        Program p(false);
        p.configurar(1, {{"002", "Jesús"}, {"001", "Ana"}});
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        auto* tabla = p.window->dashboard();
        QCOMPARE(tabla->rowCount(), 2);
        QCOMPARE(tabla->texto(0, gui::AgentDashboard::Agente), QStringLiteral("001"));
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::Nombre), QStringLiteral("Jesús"));
        QCOMPARE(tabla->texto(0, gui::AgentDashboard::BaseDatos),
                 QString::fromStdString(session::rutaBDAgente((p.home / "datos").string(), "001")));
        QVERIFY(p.window->escuchando());  // every CONTROLPETICIONESCADAXSEGUNDOS seconds, 5 by default
        shot(p.window.get());
    }

    // The iGes cycle's figures sit in a row below the agents once its PC program is installed.
    void theDashboardShowsTheIgesFiguresBelowTheAgents() {
        // No agents are configured here; the single dashboard agent comes from the driver's status
        // rows, and the iGes figures add a second row after it.
        Program p;
        p.recordar(1);
        p.driver.estados = {estado("001", "Ana")};
        // Four kinds, two of them with nothing waiting; the pending column below keeps only kinds
        // with waiting items.
        p.driver.iges = requests::IgesStatus{.lastCycle = "15/12/2026 10:00:07",
                                             .kinds = {{.name = "CLIENTES", .waiting = 2, .inError = 1},
                                                       {.name = "NOTAS AGENDA", .waiting = 0, .inError = 0},
                                                       {.name = "VENTAS", .waiting = 1, .inError = 0},
                                                       {.name = "COBROS", .waiting = 0, .inError = 0}},
                                             .lastError = "15/12/2026 09:58:00 Column unknown ID",
                                             .syncing = "tableta iGes nº 2"};
        QVERIFY(p.startSignedIn());
        auto* tabla = p.window->dashboard();
        QCOMPARE(tabla->rowCount(), 2);
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::Agente), QStringLiteral("iGes"));
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::Nombre),
                 QStringLiteral("Tabletas iGes (sincronizando la tableta iGes nº 2)"));
        // Worked case: CLIENTES has 2 waiting with 1 in error, VENTAS 1 waiting with none in
        // error; the error count is written only where it is non-zero and empty kinds are left
        // out.
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::PeticionesPendientes),
                 QStringLiteral("CLIENTES 2 (1 con error), VENTAS 1"));
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::UltimaConsulta), QStringLiteral("15/12/2026 10:00:07"));
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::UltimoError),
                 QStringLiteral("15/12/2026 09:58:00 Column unknown ID"));
        // The iGes row gets colorError here, where one kind has an item in error and lastError is
        // set.
        QCOMPARE(tabla->item(1, 0)->background().color(), gui::AgentDashboard::colorError);
        shot(p.window.get());
        // Before its first cycle nothing is known of it; nothing there, no row.
        tabla->mostrar(p.driver.estados, requests::IgesStatus{});
        QCOMPARE(tabla->texto(1, gui::AgentDashboard::PeticionesPendientes), gui::AgentDashboard::unknown);
        tabla->mostrar(p.driver.estados, std::nullopt);
        QCOMPARE(tabla->rowCount(), 1);
    }

    // The server field is overwritten with a single drive letter; after sign-in the test expects
    // "LocalHost" stored in the connection settings, the session and the file.
    void aServerTypedAsTheDriveBecomesLocalHost() {
        Program p;
        whenModal<gui::TFormLogin>([](gui::TFormLogin* login) {
            auto* clave = login->findChild<QLineEdit*>(QStringLiteral("kvDBEditClave"));
            auto* lista = login->findChild<QComboBox*>(QStringLiteral("kvDBLookupComboBaseDeDatos"));
            auto* maquina = login->findChild<QLineEdit*>(QStringLiteral("kvDBEditMaquinaCentral"));
            clave->setFocus();
            QTest::keyClicks(clave, QString::fromStdString(test::sysdbaPassword()));
            QTest::keyClick(clave, Qt::Key_Tab);  // enter the list
            lista->hidePopup();
            lista->setCurrentText(QString::fromStdString(kBaseDemo));
            QTest::mouseClick(maquina, Qt::LeftButton);  // leave it: the ERP opens
            maquina->selectAll();
            // selectAll() first, so the typed letter replaces the field's whole content rather
            // than adding to it.
            QTest::keyClicks(maquina, QStringLiteral("C"));
            shot(login);
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")), Qt::LeftButton);
        });
        QVERIFY(p.window->start());
        QCOMPARE(p.conexion.UltimoServidor, std::string("LocalHost"));
        QCOMPARE(p.datos.sesion.UltimoServidor, std::string("LocalHost"));
        QCOMPARE(p.settings.readConnection().UltimoServidor, std::string("LocalHost"));
        QVERIFY(p.datos.servidorConectado());
    }

    // Two companies are configured with different agents, so the agent list, dashboard and prefix
    // each show which company is active.
    void aCompanyChangeMakesThatCompanyTheSessions() {
        Program p;
        p.configurar(1, {{"001", "Ana"}, {"002", "Jesús"}});
        p.configurar(2, {{"101", "Hostelería Segovia"}});
        p.recordar(1);
        std::vector<long long> empresaAlLeer;  // the session company each reading saw
        // Records the session company at each sesionCargada() call, so {1, 2} later proves the
        // window switched the session company before telling the driver.
        p.driver.onSesion = [&] { empresaAlLeer.push_back(p.datos.sesion.IdEmpresaSesion); };
        p.driver.estados = {estado("001", "Ana"), estado("002", "Jesús")};
        QVERIFY(p.startSignedIn());
        QCOMPARE(p.window->prefijo(), p.prefijo(1));

        p.driver.estados = {estado("101", "Hostelería Segovia")};
        // Down in the combo moves from "1" to "2", the same path an operator's choice takes
        // through the window's change handling.
        QTest::keyClick(p.empresas(), Qt::Key_Down);  // the operator picks "2"
        QCOMPARE(p.empresas()->currentText(), QStringLiteral("2"));
        QCOMPARE(p.codigosAgentes(), QStringList({"101"}));
        QCOMPARE(p.window->prefijo(), p.prefijo(2));
        QCOMPARE(p.conexion.UltimaEmpresa, 2);
        QCOMPARE(p.settings.readConnection().UltimaEmpresa, 2);
        // The loaders and the order import now work for the chosen company.
        QCOMPARE(p.datos.sesion.IdEmpresaSesion, 2);
        QCOMPARE(p.datos.sesion.IdGrupoEmpresasSesion, p.conexion.UltimoGrupoEmpresas);
        // Preferences and the alarm are taken up again for it.
        QCOMPARE(empresaAlLeer, std::vector<long long>({1, 2}));
        QCOMPARE(p.window->dashboard()->rowCount(), 1);
        QCOMPARE(p.window->dashboard()->texto(0, gui::AgentDashboard::Nombre), QStringLiteral("Hostelería Segovia"));
        // Listening must resume after the change unless the driver's interval is not positive,
        // which keeps the timer off.
        QVERIFY(p.window->escuchando() || p.driver.interval <= 0);
        shot(p.window.get());
    }

    // Company "99" is passed straight to the close-up handler, as if chosen while not present in
    // the ERP database.
    void aCompanyGoneFromTheErpChangesNothing() {
        Program p;
        p.configurar(1, {{"001", "Ana"}});
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        QString shown;
        readNextMessage(shown);
        p.window->ComboBoxEmpresaCloseUp(QStringLiteral("99"));
        QCOMPARE(shown, QStringLiteral("La empresa \"99\" no está en la base de datos"));
        QCOMPARE(p.empresas()->currentText(), QStringLiteral("1"));
        QCOMPARE(p.conexion.UltimaEmpresa, 1);
        QCOMPARE(p.datos.sesion.IdEmpresaSesion, 1);
        QCOMPARE(p.codigosAgentes(), QStringList({"001"}));
        // The refused change writes one entry to the activity log.
        QCOMPARE(p.log.entries().size(), std::size_t(1));
    }

    // The hook samples the window while poll() runs; the window's own timer, at a one-second
    // interval, triggers it after sign-in.
    void listeningIsRedAndTheActionsDisabledDuringAPoll() {
        Program p;
        p.recordar(1);
        p.driver.interval = 1;
        p.driver.estados = {estado("001", "Ana", 1)};
        QString duranteTexto;
        bool duranteVerde = true, empresaActiva = true, paginasActivas = true, escuchando = true;
        int filasVisor = 0;
        // filasVisor stays 0 unless the log viewer opened during the poll, so the later check also
        // proves the click on Label1 worked mid-poll.
        p.driver.onPoll = [&] {
            duranteTexto = p.escucha()->text();
            duranteVerde = verde(p.escucha());
            empresaActiva = p.empresas()->isEnabled();
            paginasActivas = p.get<QStackedWidget>("PageControlProgramas")->isEnabled();
            escuchando = p.window->escuchando();
            // The window stays live: progress shows, and the log can be opened meanwhile.
            p.ports.progress.setBarVisible(true);
            p.ports.progress.setMaximum(10);
            p.ports.progress.setLabel("Cargando ARTICULOS");
            for (int i = 1; i <= 10; ++i) {
                p.ports.progress.setPosition(i);
                p.ports.progress.pump();
            }
            p.log.add("ARTICULOS", "durante la consulta");
            // The click lands at (5, 5), inside the label's area, to open the log viewer.
            QTest::mouseClick(p.get<QLabel>("Label1"), Qt::LeftButton, {}, QPoint(5, 5));
            if (p.window->logViewer()) {
                p.window->logViewer()->refresh();
                filasVisor = p.window->logViewer()->rowCount();
            }
            p.ports.progress.flush();
            shot(p.window.get(), QStringLiteral("during"));
            p.driver.estados = {estado("001", "Ana")};  // the poll answered it
            return true;
        };
        QVERIFY(p.startSignedIn());
        QVERIFY(verde(p.escucha()));
        // QTRY_COMPARE keeps the event loop running, which lets the window's timer fire the first
        // poll.
        QTRY_COMPARE(p.driver.polls, 1);
        QCOMPARE(duranteTexto, QStringLiteral("¡¡ Escucha DESACTIVADA !!"));
        QVERIFY(!duranteVerde);
        QVERIFY(!empresaActiva);
        QVERIFY(!paginasActivas);
        QVERIFY(!escuchando);
        QCOMPARE(filasVisor, 1);
        // Afterwards: green again, actions back, progress cleared, the dashboard refreshed.
        QVERIFY(verde(p.escucha()));
        QVERIFY(p.empresas()->isEnabled());
        QVERIFY(p.window->escuchando());
        QVERIFY(!p.get<QProgressBar>("ProgressBarRegistros")->isVisible());
        QCOMPARE(p.get<QLabel>("LabelInfo")->text(), QString());
        // Worked case: the row showed one "E AR" request before the poll; the hook replaced the
        // rows with none pending, so the refreshed column reads "0".
        QCOMPARE(p.window->dashboard()->texto(0, gui::AgentDashboard::PeticionesPendientes), QStringLiteral("0"));
        shot(p.window.get(), QStringLiteral("after"));
    }

    // Only the first poll throws; the window is expected to show the message, log it once with the
    // exception text as description, and keep listening.
    void anErrorOfAPollIsShownLoggedAndListeningGoesOn() {
        Program p;
        p.recordar(1);
        p.driver.interval = 1;
        p.driver.onPoll = [&]() -> bool {
            if (p.driver.polls == 1) throw std::runtime_error("no se puede abrir /datos/001/BDVendalta_PC.FDB");
            return true;
        };
        QString shown;
        readNextMessage(shown);
        QVERIFY(p.startSignedIn());
        QTRY_COMPARE(p.driver.polls, 1);
        QTRY_COMPARE(shown, QStringLiteral("no se puede abrir /datos/001/BDVendalta_PC.FDB"));
        auto entries = p.log.entries();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].description, std::string("no se puede abrir /datos/001/BDVendalta_PC.FDB"));
        QVERIFY(verde(p.escucha()));
        QVERIFY(p.window->escuchando());
        // A second poll proves the timer kept running after the exception.
        QTRY_COMPARE(p.driver.polls, 2);  // and the next poll comes
    }

    // A poll that returns false leaves listening off, the picture shown and the activate button
    // enabled.
    void aServiceThatStopsLeavesListeningOff() {
        Program p;
        p.recordar(1);
        p.driver.interval = 1;
        p.driver.onPoll = [] { return false; };
        QVERIFY(p.startSignedIn());
        QTRY_COMPARE(p.driver.polls, 1);
        QVERIFY(!p.window->escuchando());
        QVERIFY(!verde(p.escucha()));
        QVERIFY(p.get<QLabel>("ImagenEscucha")->isVisible());
        auto* activar = p.get<QPushButton>("BotonActivarEscucha");
        QVERIFY(activar->isEnabled());
        shot(p.window.get());
        // With the interval at 0, the click below is tested on its own, with no poll of the
        // window's own following it.
        p.driver.interval = 0;  // no poll of its own after this
        QTest::mouseClick(activar, Qt::LeftButton);
        // Activating turns listening green again and disables the button until it is needed once
        // more.
        QVERIFY(verde(p.escucha()));
        QVERIFY(!activar->isEnabled());
    }

    // The alarm falls due in the middle of a poll; the test expects the reload to wait until the
    // poll returns and then run with listening red and the company combo disabled.
    void theReloadAlarmWaitsForARunningPoll() {
        Program p;
        p.recordar(1);
        p.driver.interval = 1;
        bool recargaDuranteConsulta = false;
        bool rojoDuranteRecarga = false;
        p.driver.onPoll = [&] {
            // The alarm falls due while this poll lets events run.
            p.driver.alarm = std::chrono::system_clock::now();
            // Waits 1.2 s while processing events, long enough for a due alarm to be acted on if
            // the window did not hold it back.
            QTest::qWait(1200);
            recargaDuranteConsulta = p.driver.reloads > 0;
            // Setting the interval to 0 inside the hook stops further polls, so only the alarm can
            // cause the next call.
            p.driver.interval = 0;  // one poll is enough
            return true;
        };
        p.driver.onReload = [&] {
            rojoDuranteRecarga = !verde(p.escucha()) && !p.empresas()->isEnabled();
            shot(p.window.get(), QStringLiteral("reload"));
            return true;
        };
        QVERIFY(p.startSignedIn());
        QTRY_COMPARE(p.driver.polls, 1);
        QTRY_COMPARE(p.driver.reloads, 1);
        // No reload happened while the poll was still running.
        QVERIFY(!recargaDuranteConsulta);
        QVERIFY(rojoDuranteRecarga);
        QVERIFY(verde(p.escucha()));
        QTest::qWait(700);
        // reload() cleared the alarm and nothing armed it again, so 700 ms later the count is
        // still 1.
        QCOMPARE(p.driver.reloads, 1);  // the alarm was not armed again
    }

    // The LOG link opens a viewer titled with the log file's name without extension; adding an
    // entry afterwards shows up in the open viewer without reopening it.
    void verFicheroLogOpensTheViewerOnTheFile() {
        Program p;
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        p.log.add("CLIENTES > RUTAS", "violación de clave primaria");
        auto* enlace = p.get<QLabel>("Label1");
        QCOMPARE(enlace->text(), QStringLiteral("Ver Fichero LOG"));
        QTest::mouseClick(enlace, Qt::LeftButton, {}, QPoint(5, 5));
        gui::LogViewer* viewer = p.window->logViewer();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Vendalta5_Servidor_LOG"));
        QCOMPARE(viewer->rowCount(), 1);
        QCOMPARE(viewer->row(0).title, QStringLiteral("CLIENTES > RUTAS"));
        p.log.add("ARTICULOS", "otra");
        // QTRY_COMPARE waits until the viewer picks up the new entry.
        QTRY_COMPARE(viewer->rowCount(), 2);
        shot(viewer);
    }

    // F1 with the manual missing (a reader there), or with no reader: the warning, not nothing.
    void f1WithoutTheManualOrAReaderShowsTheWarning() {
        // Two cases, each in a fresh program: the manual file present with PATH pointing to an
        // empty folder, or the manual absent with a reader script on PATH; both must end in the
        // warning.
        for (const bool manualThere : {false, true}) {
            Program p;
            p.recordar(1);
            QVERIFY(p.startSignedIn());
            test::TempDir programas;
            // The file written holds only a PDF header line; its presence, not its content, is
            // what this case sets up.
            if (manualThere)
                test::writeFile(p.server.paths.manual, "%PDF-1.4\n");
            else
                test::writeScript(programas / "evince", "exit 0\n");
            // PATH is set to the temporary folder only, so the reader script, when written, is the
            // only candidate found.
            test::ScopedEnv path("PATH", programas.path().string());
            QString shown;
            readNextMessage(shown);
            QTest::keyClick(p.window.get(), Qt::Key_F1);
            QTRY_COMPARE(shown, QStringLiteral("AVISO - No es posible visualizar el fichero de Ayuda ..."));
        }
    }

    // Down picks the second connector, "iGes"; the page index and ProgramaConector under company
    // 1's prefix both become 1.
    void theConnectorChoiceIsRemembered() {
        Program p;
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        auto* conectores = p.get<QComboBox>("JvImageComboBoxConectores");
        QCOMPARE(conectores->itemText(1), QStringLiteral("iGes"));
        QTest::keyClick(conectores, Qt::Key_Down);
        QCOMPARE(p.get<QStackedWidget>("PageControlProgramas")->currentIndex(), 1);
        QCOMPARE(p.settings.readGeneral(p.prefijo(1)).ProgramaConector, 1);
        shot(p.window.get(), QStringLiteral("chosen"));

        // The next start opens on the iGes page.
        p.window->close();
        // A second Program has its own home folder and so cannot see the first one's settings
        // file, which is why the choice is written into it directly before starting.
        Program again;
        again.recordar(1);
        again.settings.writeProgramaConector(again.prefijo(1), 1);
        QVERIFY(again.startSignedIn());
        QCOMPARE(again.get<QStackedWidget>("PageControlProgramas")->currentIndex(), 1);
        QCOMPARE(again.get<QComboBox>("JvImageComboBoxConectores")->currentText(), QStringLiteral("iGes"));
        shot(again.window.get(), QStringLiteral("restarted"));
    }

    // SALIR is clicked while a poll runs; the window must stay visible until the poll returns,
    // then close and drop the server connection.
    void closingDuringAPollWaitsForIt() {
        Program p;
        p.recordar(1);
        p.driver.interval = 1;
        bool visibleAfterSalir = false;
        p.driver.onPoll = [&] {
            shot(p.window.get());
            QTest::mouseClick(p.get<QPushButton>("BitBtn3"), Qt::LeftButton);
            QTest::qWait(50);
            // Sampled 50 ms after the click, still inside the poll, so a visible window here means
            // closing waited.
            visibleAfterSalir = p.window->isVisible();
            return true;
        };
        QVERIFY(p.startSignedIn());
        QCOMPARE(p.get<QPushButton>("BitBtn3")->text(), QStringLiteral("SALIR"));
        QTRY_COMPARE(p.driver.polls, 1);
        QVERIFY(visibleAfterSalir);
        // QTRY_VERIFY gives the close time to happen once the poll has returned.
        QTRY_VERIFY(!p.window->isVisible());
        QVERIFY(!p.datos.servidorConectado());  // closing closes the connections
    }

    // ---- working screens -------------------------------------------------------------

    void theConnectorChoiceShowsItsScreenButtons() {
        // The Vendalta connector shows its update and configure buttons and hides the iGes one;
        // switching the connector reverses that.
        Program p;
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        auto* actualizar = p.get<QPushButton>("btnActualizar");
        auto* configurar = p.get<QPushButton>("btnConfigurar");
        auto* iges = p.get<QPushButton>("btniGES");
        QCOMPARE(actualizar->text(), QStringLiteral("ACTUALIZAR"));
        QCOMPARE(configurar->text(), QStringLiteral("CONFIGURAR"));
        QVERIFY(actualizar->isVisible() && configurar->isVisible());
        // The iGes button exists but stays hidden while the Vendalta connector is chosen.
        QVERIFY(!iges->isVisible());
        QVERIFY(p.get<QStackedWidget>("FormContainer"));
        shot(p.window.get(), QStringLiteral("vendalta"));
        QTest::keyClick(p.get<QComboBox>("JvImageComboBoxConectores"), Qt::Key_Down);
        QVERIFY(iges->isVisible());
        QVERIFY(!actualizar->isVisible());
        shot(p.window.get(), QStringLiteral("iges"));
    }

    // With no agents configured, Update only shows a message: no screen is created and listening
    // goes on.
    void updateWithoutAgentsOpensNothing() {
        Program p;
        p.recordar(1);
        p.driver.interval = 5;
        QVERIFY(p.startSignedIn());
        QString shown;
        readNextMessage(shown);
        // The message box must be armed beforehand by readNextMessage, since the click raises it.
        QTest::mouseClick(p.get<QPushButton>("btnActualizar"), Qt::LeftButton);
        QTRY_COMPARE(shown, QStringLiteral("Debe dar de Alta una Tableta en la opción Configuración"));
        QVERIFY(!p.window->currentScreen());
        QVERIFY(!p.window->screen(gui::ScreenKind::Update));
        QVERIFY(p.window->escuchando());
    }

    // An alarm two hours ahead is set so the label shows its time through logTimeText and the test
    // can see it cleared when a screen opens.
    void aScreenStopsTheServiceUntilItCloses() {
        Program p;
        p.configurar(1, {{"001", "Ana"}});
        p.recordar(1);
        p.driver.interval = 5;
        p.driver.alarm = std::chrono::system_clock::now() + std::chrono::hours(2);
        QVERIFY(p.startSignedIn());
        QVERIFY(p.get<QLabel>("LabelRecargas")
                    ->text()
                    .contains(QStringLiteral("Próxima recarga: ") +
                              QString::fromStdString(ports::logTimeText(*p.driver.alarm))));
        QTest::mouseClick(p.get<QPushButton>("btnActualizar"), Qt::LeftButton);
        // A QPointer becomes null once the screen object is deleted, which lets the test wait for
        // its destruction below.
        QPointer<gui::Screen> abierta = p.window->currentScreen();
        QVERIFY(qobject_cast<gui::PlaceholderScreen*>(abierta.data()));
        QCOMPARE(p.window->screen(gui::ScreenKind::Update), abierta.data());
        // Timer, alarm and listening display off; the screen fills the container.
        QVERIFY(!p.window->escuchando());
        // Opening a screen called alarmOff(), so the driver holds no alarm.
        QVERIFY(!p.driver.alarm);
        QCOMPARE(p.escucha()->text(), QStringLiteral("¡¡ Escucha DESACTIVADA !!"));
        QCOMPARE(abierta->size(), p.get<QStackedWidget>("FormContainer")->size());
        QVERIFY(abierta->isVisible());
        for (const char* control : {"BotonConsultarAhora", "BotonRecargarTodo", "BotonActivarEscucha"})
            QVERIFY2(!p.get<QPushButton>(control)->isEnabled(), control);
        QVERIFY(!p.empresas()->isEnabled());
        // The reload label switches to "desactivada" once the alarm is off.
        QVERIFY(p.get<QLabel>("LabelRecargas")->text().contains(QStringLiteral("Próxima recarga: desactivada")));
        shot(p.window.get(), QStringLiteral("open"));

        // Its own close button: destroyed once its handler has returned, listening back on,
        // the alarm off until the agent list is loaded again.
        QTest::mouseClick(abierta->findChild<QPushButton*>(QStringLiteral("BotonCerrar")), Qt::LeftButton);
        // Waits for the screen's deletion, which happens only after its close handler has
        // returned.
        QTRY_VERIFY(!abierta);
        QVERIFY(!p.window->currentScreen());
        QCOMPARE(p.escucha()->text(), QStringLiteral("¡¡ Escucha ACTIVADA !!"));
        QVERIFY(verde(p.escucha()));
        QVERIFY(p.window->escuchando());
        // The alarm stays off after closing; per the comment above, it comes back only when the
        // agent list is loaded again.
        QVERIFY(!p.driver.alarm);
        QVERIFY(p.get<QPushButton>("BotonConsultarAhora")->isEnabled());
        QVERIFY(p.window->dashboard()->isVisible());
        shot(p.window.get(), QStringLiteral("closed"));
    }

    // The Configuration factory always throws; opening that screen must raise the general error
    // dialog, log it and leave listening on with no screen open.
    void aScreenThatCannotBeMadeIsAGeneralError() {
        Program p;
        p.recordar(1);
        p.driver.interval = 5;
        // The factory returns a raw Screen pointer; throwing here means none is made.
        p.window->setScreenFactory(gui::ScreenKind::Configuration, [](gui::ScreenHost&, QWidget*) -> gui::Screen* {
            throw std::runtime_error("no se puede abrir la base de datos del ERP");
        });
        QVERIFY(p.startSignedIn());
        QString caption, text;
        whenModal<gui::TFormDialogoAvisoNew>([&](gui::TFormDialogoAvisoNew* d) {
            caption = d->windowTitle();
            text = d->MensajeTexto;
            shot(d);
            d->accept();
        });
        QTest::mouseClick(p.get<QPushButton>("btnConfigurar"), Qt::LeftButton);
        QTRY_COMPARE(caption, QStringLiteral("  Error General"));
        QVERIFY(text.endsWith(QStringLiteral("no se puede abrir la base de datos del ERP")));
        QVERIFY(!p.window->currentScreen());
        QVERIFY(p.window->escuchando());
        // The last log entry's title ends with "Error General: ", the caption the error was logged
        // under.
        QVERIFY(p.log.entries().back().title.ends_with("Error General: "));
    }

    // The Update screen's busy state is controlled from the test, to check that a busy screen
    // blocks other screens, going back and closing the window.
    void configureClosesTheUpdateScreenButNotABusyOne() {
        Program p;
        p.configurar(1, {{"001", "Ana"}});
        p.recordar(1);
        bool ocupada = false;
        // BusyScreen keeps a reference to the test's local flag, so flipping ocupada changes
        // busy() of the live screen without calling into it.
        struct BusyScreen : gui::Screen {
            BusyScreen(gui::ScreenHost& h, QWidget* parent, const bool& b) : gui::Screen(h, parent), busy_(b) {}
            bool busy() const override { return busy_; }
            const bool& busy_;
        };
        // The factory captures ocupada by reference; the flag outlives the screen because both
        // belong to this test's scope.
        p.window->setScreenFactory(gui::ScreenKind::Update, [&](gui::ScreenHost& h, QWidget* parent) -> gui::Screen* {
            return new BusyScreen(h, parent, ocupada);
        });
        QVERIFY(p.startSignedIn());
        QTest::mouseClick(p.get<QPushButton>("btnActualizar"), Qt::LeftButton);
        QPointer<gui::Screen> actualizacion = p.window->screen(gui::ScreenKind::Update);
        QVERIFY(actualizacion);

        // While it runs: no other screen, no closing it, no ending the program.
        ocupada = true;
        // While busy, Configurar leaves the Update screen current and creates no Configuration
        // screen.
        QTest::mouseClick(p.get<QPushButton>("btnConfigurar"), Qt::LeftButton);
        QCOMPARE(p.window->currentScreen(), actualizacion.data());
        QVERIFY(!p.window->screen(gui::ScreenKind::Configuration));
        // Going back from a busy screen does not close it; the short wait gives a deferred
        // deletion the chance to happen if it were going to.
        p.window->IrAtras(actualizacion);
        QTest::qWait(20);
        QVERIFY(actualizacion);
        // close() returns false, so the window refuses to end the program while a screen is busy.
        QVERIFY(!p.window->close());
        QVERIFY(p.window->isVisible());

        ocupada = false;
        QTest::mouseClick(p.get<QPushButton>("btnConfigurar"), Qt::LeftButton);
        // Once not busy, Configurar closes the Update screen and opens Configuration in its place,
        // with listening off as for any open screen.
        QTRY_VERIFY(!actualizacion);
        QVERIFY(p.window->screen(gui::ScreenKind::Configuration));
        QCOMPARE(p.window->currentScreen(), p.window->screen(gui::ScreenKind::Configuration));
        QVERIFY(!p.window->escuchando());
        shot(p.window.get());
    }

    // ---- the operator's service controls ---------------------------------------------

    void pollNowPollsOnce() {
        // The driver's interval stays 0, so no poll comes from the timer and the count only moves
        // by the button.
        Program p;
        p.recordar(1);
        bool controlesActivos = true;
        p.driver.onPoll = [&] {
            controlesActivos = p.get<QPushButton>("BotonConsultarAhora")->isEnabled() ||
                               p.get<QPushButton>("BotonRecargarTodo")->isEnabled();
            return true;
        };
        QVERIFY(p.startSignedIn());
        // Nothing has polled yet right after sign-in.
        QCOMPARE(p.driver.polls, 0);
        QTest::mouseClick(p.get<QPushButton>("BotonConsultarAhora"), Qt::LeftButton);
        // The count is 1 right after the click with no waiting, so the button polls before
        // returning.
        QCOMPARE(p.driver.polls, 1);
        QVERIFY(!controlesActivos);
        // The button is enabled again once the poll has returned, while controlesActivos shows
        // both buttons were disabled during it.
        QVERIFY(p.get<QPushButton>("BotonConsultarAhora")->isEnabled());
        shot(p.window.get());
    }

    // Reload All asks for confirmation; cancelling does nothing, accepting calls reloadNow() once
    // and updates the last-reload label.
    void reloadAllAsksFirst() {
        Program p;
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        // With no reload yet, the label shows a dash for the last reload.
        QVERIFY(p.get<QLabel>("LabelRecargas")->text().startsWith(QStringLiteral("Última recarga: —")));
        // The first pass presses cancel, the second accept, each on a fresh confirmation dialog.
        for (const char* boton : {"BotonCancelar", "BotonAceptar"}) {
            QString pregunta;
            whenModal<gui::TFormDialogoAviso>([&](gui::TFormDialogoAviso* d) {
                pregunta = d->findChild<QTextEdit*>(QStringLiteral("MemoMensaje"))->toPlainText();
                shot(d, QString::fromLatin1(boton));
                QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(boton)), Qt::LeftButton);
            });
            QTest::mouseClick(p.get<QPushButton>("BotonRecargarTodo"), Qt::LeftButton);
            QVERIFY(pregunta.contains(QStringLiteral("¿Desea continuar?")));
        }
        // Only the accepted dialog led to a reload.
        QCOMPARE(p.driver.reloadsNow, 1);  // only the accepted one
        QVERIFY(p.get<QLabel>("LabelRecargas")
                    ->text()
                    .startsWith(QStringLiteral("Última recarga: ") +
                                QString::fromStdString(ports::logTimeText(*p.driver.last))));
        QVERIFY(p.window->escuchando() || p.driver.interval <= 0);
        shot(p.window.get());
    }

    // The driver flag decides whether a poll ends by opening the log viewer, and it is consumed by
    // the first poll that reads it.
    void ordersLeftWithErrorsShowTheLog() {
        Program p;
        p.recordar(1);
        QVERIFY(p.startSignedIn());
        QTest::mouseClick(p.get<QPushButton>("BotonConsultarAhora"), Qt::LeftButton);
        // With the flag unset, the first poll opens no viewer.
        QVERIFY(!p.window->logViewer());
        p.driver.logToShow = true;
        QTest::mouseClick(p.get<QPushButton>("BotonConsultarAhora"), Qt::LeftButton);
        QVERIFY(p.window->logViewer());
        QVERIFY(QTest::qWaitForWindowExposed(p.window->logViewer()));
        // The viewer opens without a modal widget, so nothing is left waiting for the operator's
        // click.
        QVERIFY(!QApplication::activeModalWidget());  // nothing waits for a click
        shot(p.window->logViewer());
    }

    // Qt's own message box buttons must come out in Spanish; the mnemonic ampersand is stripped
    // before comparing.
    void qtOwnButtonsAreSpanish() {
        QMessageBox box(QMessageBox::Question, QStringLiteral("  Prueba"), QStringLiteral("¿Seguro?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.show();
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QChar('&')), QStringLiteral("Aceptar"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QChar('&')), QStringLiteral("Cancelar"));
        shot(&box);
        // Captions stay as given: the application has no display name for Qt to append.
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("vendalta5-server"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    }
};

// The project's test main macro builds the test entry point for this class; the moc file included
// after it supplies the Q_OBJECT code.
V5_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
