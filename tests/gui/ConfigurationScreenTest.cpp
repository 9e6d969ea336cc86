// The tablet configuration screen on real widgets, on a host of its own signed in to the
// demo ERP: defaults, the tablet list's states, route slots, the period, and closing.

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>

#include "GuiTestSupport.h"
#include "ScreenTestHost.h"
#include "TestFiles.h"
#include "gui/ConfigurationScreen.h"
#include "gui/Dialogs.h"
#include "gui/LookupEdit.h"
#include "gui/NuevaTabletDialog.h"
#include "operations/Configuration.h"
#include "operations/Locks.h"

using namespace v5;
using gui::TFormConfiguracion;
using test::shot;
using test::whenModal;
namespace fs = std::filesystem;

namespace {

using Estado = TFormConfiguracion::Estado;

// An agent configured under `folder`, its Firebird file standing there (nothing is built).
session::AgentSettings configured(const fs::path& folder, const std::string& code) {
    // Builds the tablet's settings through the same operation the screen uses for a new tablet,
    // with the code also parsed by std::stoi as the agent's number, so a code such as "x" would
    // throw; callers pass digits only, e.g. "1" gives number 1 and name "Agente 1".
    auto a = operations::nuevaTableta(folder.string(), std::stoi(code), code, "Agente " + code);
    // The database's folder is made first, since the file cannot be written into a missing folder;
    // the file only has to exist, so it stays empty.
    fs::create_directories(fs::path(a.RutaBD).parent_path());
    test::writeFile(a.RutaBD, "");
    return a;
}

// A null result means the screen did not open, which every caller checks with QVERIFY before using
// it.
TFormConfiguracion* open(test::ScreenTestHost& host) {
    return host.open<TFormConfiguracion>(gui::crearPantallaConfiguracion);
}

// Añadir, choosing this ERP agent in the new tablet dialog's lookup and accepting.
void addAgent(TFormConfiguracion* screen, const QString& code) {
    // Both handlers are armed before the click that opens their window, because each click blocks
    // in that window's exec() until it closes; the lookup's handler is armed from inside the new
    // tablet dialog's own event loop.
    whenModal<gui::TFormNuevaTablet>([code](gui::TFormNuevaTablet* d) {
        whenModal<gui::LookupDialog>([code](gui::LookupDialog* list) { QVERIFY(list->elegir(0, code)); });
        d->kvDBEditLookupAgentes->button()->click();
        // A failing QCOMPARE or QVERIFY here returns only from the lambda, leaving the dialog open
        // until the half-minute close that whenModal sets.
        QCOMPARE(d->CodigoAgente, code);
        QVERIFY(!d->DBTextNombre->text().isEmpty());
        d->BotonAceptar->click();
    });
    // This click opens the new tablet dialog that the handler above answers.
    screen->BotonAnadir->click();
}

// Picks the lookup's first route.
void chooseFirstRoute(gui::LookupEdit* lookup, QString* chosen = nullptr) {
    // The first row's first cell is both what is chosen and what the caller gets back, so later
    // checks can compare the lookup's text and the saved route name with it.
    whenModal<gui::LookupDialog>([chosen](gui::LookupDialog* list) {
        auto* grid = list->findChild<QTableWidget*>(QStringLiteral("GridBuscar"));
        // An empty grid fails here, before item(0, 0) would be used on a grid with no rows.
        QVERIFY(grid && grid->rowCount() > 0);
        if (chosen) *chosen = grid->item(0, 0)->text();
        QVERIFY(list->elegir(0, grid->item(0, 0)->text()));
    });
    lookup->button()->click();
}

// Answers the next notice (AvisoError) and tells what it said.
void answerNotice(bool accept, QString* said = nullptr) {
    // Title and message are joined with " | ", the form the callers compare against, e.g. a title
    // of "  Aviso BORRADO" followed by " | " and the message text.
    whenModal<gui::TFormDialogoAvisoNew>([accept, said](gui::TFormDialogoAvisoNew* d) {
        if (said) *said = d->windowTitle() + QStringLiteral(" | ") + d->MensajeTexto;
        // The button is found by object name, so the notice must have children named BotonAceptar
        // and BotonCancelar.
        d->findChild<QPushButton*>(accept ? QStringLiteral("BotonAceptar") : QStringLiteral("BotonCancelar"))->click();
    });
}

// The buttons are read in a fixed order and each object name loses its first five characters, so
// only Confirmar and Cancelar enabled gives "Confirmar Cancelar", and none enabled gives an empty
// string.
QString enabledButtons(TFormConfiguracion* s) {
    QString out;
    for (QPushButton* b : {s->BotonAnadir, s->BotonEliminar, s->BotonModificar, s->BotonConfirmar, s->BotonCancelar})
        if (b->isEnabled()) out += (out.isEmpty() ? "" : " ") + b->objectName().mid(5);
    return out;
}

// The codes of the agents the screen holds, in the screen's order, so a list check catches both a
// wrong member and a wrong order.
QStringList codes(TFormConfiguracion* s) {
    QStringList out;
    for (const auto& a : s->agentes()) out << QString::fromStdString(a.Codigo);
    return out;
}

}  // namespace

class ConfigurationScreenTest : public QObject {
    Q_OBJECT

private slots:
    // A host built with no agents and no general settings shows the defaults the screen falls back
    // on.
    void defaultsWithoutSettings() {
        test::ScreenTestHost host;
        auto* s = open(host);
        QVERIFY(s);
        // With no stored path the data folder is the program folder's DATOS subfolder, written
        // with a trailing slash.
        QCOMPARE(s->RutaDB->text(),
                 QString::fromStdString((host.server().paths.programFolder / "DATOS").string() + "/"));
        QCOMPARE(s->JvSpinEditCadaHoras->value(), 1);
        QCOMPARE(s->JvSpinEditCadaSegundos->value(), 5);
        QCOMPARE(s->JvSpinEditHistorico->value(), 5);
        QCOMPARE(s->periodoButtons->checkedButton()->text(), QStringLiteral("Semana"));
        QCOMPARE(s->pedidosButtons->checkedButton()->text(), QStringLiteral("  Generar solo el Pedido"));
        QCOMPARE(s->JvSpinEditCadaHoras->maximum(), 23);
        QCOMPARE(s->JvSpinEditHistorico->maximum(), 10);
        // 30 is above the maximum of 23, so QSpinBox clamps it to 23, as the next check shows.
        s->JvSpinEditCadaHoras->setValue(30);
        QCOMPARE(s->JvSpinEditCadaHoras->value(), 23);
        QVERIFY(!s->GroupBoxEspecificar->isVisible());
        QCOMPARE(s->kvDBGridAgentes->rowCount(), 0);
        // Even with no tablets the three browsing buttons are enabled; only Confirmar and Cancelar
        // are disabled.
        QCOMPARE(enabledButtons(s), QStringLiteral("Anadir Eliminar Modificar"));
        QVERIFY(!s->soloConsulta());
        QCOMPARE(s->RutaDB->toolTip(),
                 QStringLiteral("Ruta de la carpeta donde se encuentran las subcarpetas de las Bases de Datos de "
                                "Intercambio de las Tabletas."));
        shot(host.window());

        QString title;
        // The help window's handler is armed before kvBoton2 is clicked, since that click blocks
        // until the window closes; reject() closes it so the click returns.
        whenModal<gui::TFormAyudaRapida>([&](gui::TFormAyudaRapida* help) {
            title = help->windowTitle() + "|" + help->findChild<QLabel*>(QStringLiteral("PanelTitulo"))->text();
            QCOMPARE(help->height(), 690);
            shot(help, QStringLiteral("ayuda"));
            help->reject();
        });
        s->kvBoton2->click();
        QCOMPARE(title, QStringLiteral("  Ayuda Configuración General|Ayuda opciones de Configuración"));
    }

    // The tablet list: state × event → buttons enabled, state and list after.
    void stateMachine() {
        // agent and editing set up the state before the event; buttons, after and list are what
        // must hold once the event has run.
        struct Case {
            const char* name;
            bool agent;    // agent 1 configured first
            bool editing;  // Modificar pressed first
            std::function<void(TFormConfiguracion*)> event;
            QString buttons;
            Estado after;
            QStringList list;
        };
        const QString browsing = QStringLiteral("Anadir Eliminar Modificar");
        const QString editing = QStringLiteral("Confirmar Cancelar");
        const Case cases[] = {
            {"anadir_aceptado",
             true,
             false,
             [](auto* s) { addAgent(s, QStringLiteral("2")); },
             editing,
             Estado::Editando,
             {"1", "2"}},
            {"anadir_cancelado",
             true,
             false,
             [](auto* s) {
                 // Cancelling the new tablet dialog must leave the list and the browsing state as
                 // they were.
                 whenModal<gui::TFormNuevaTablet>([](gui::TFormNuevaTablet* d) { d->BotonCancelar->click(); });
                 s->BotonAnadir->click();
             },
             browsing,
             Estado::Navegando,
             {"1"}},
            {"anadir_sin_agente",
             true,
             false,
             [](auto* s) {
                 // Accepting without choosing an agent must add nothing and stay browsing.
                 whenModal<gui::TFormNuevaTablet>([](gui::TFormNuevaTablet* d) { d->BotonAceptar->click(); });
                 s->BotonAnadir->click();
             },
             browsing,
             Estado::Navegando,
             {"1"}},
            {"modificar", true, false, [](auto* s) { s->BotonModificar->click(); }, editing, Estado::Editando, {"1"}},
            {"modificar_lista_vacia",
             false,
             false,
             [](auto* s) { s->BotonModificar->click(); },
             browsing,
             Estado::Navegando,
             {}},
            {"eliminar_aceptado",
             true,
             false,
             [](auto* s) {
                 // The notice's text is caught to check that it names tablet 1; accepting it
                 // removes the only tablet, leaving an empty list.
                 QString said;
                 answerNotice(true, &said);
                 s->BotonEliminar->click();
                 QCOMPARE(said, QStringLiteral("  Aviso BORRADO | \t\n\t\n¿ Desea Eliminar la Configuración para la "
                                               "Tableta:1 ?"));
             },
             browsing,
             Estado::Navegando,
             {}},
            {"eliminar_rechazado",
             true,
             false,
             [](auto* s) {
                 // Refusing the notice keeps tablet 1 in the list.
                 answerNotice(false);
                 s->BotonEliminar->click();
             },
             browsing,
             Estado::Navegando,
             {"1"}},
            {"confirmar", true, true, [](auto* s) { s->BotonConfirmar->click(); }, browsing, Estado::Navegando, {"1"}},
            {"cancelar_aceptado",
             true,
             true,
             [](auto* s) {
                 // Editing was started by the case's editing flag; accepting the cancellation
                 // returns to browsing with the list unchanged.
                 QString said;
                 answerNotice(true, &said);
                 s->BotonCancelar->click();
                 // The text is matched by parts with contains(), so the surrounding layout
                 // characters of the notice do not matter here.
                 QVERIFY2(said.contains(QStringLiteral("Aviso CANCELACIÓN")), qPrintable(said));
                 QVERIFY2(said.contains(QStringLiteral("¿ Desea Cancelar las Modificaciones realizadas para la "
                                                       "Tableta:1 ?")),
                          qPrintable(said));
             },
             browsing,
             Estado::Navegando,
             {"1"}},
            {"cancelar_rechazado",
             true,
             true,
             [](auto* s) {
                 // Refusing the cancellation keeps the screen editing, with Confirmar and Cancelar
                 // still the only enabled buttons.
                 answerNotice(false);
                 s->BotonCancelar->click();
             },
             editing,
             Estado::Editando,
             {"1"}},
        };
        // Each case has its own temporary data folder and host, so no case sees the agents or
        // settings left by another.
        for (const auto& c : cases) {
            test::TempDir datos;
            std::vector<session::AgentSettings> agents;
            // Agent 1's files are placed under the same folder that Ruta_DB names, so a tablet
            // added by the case lands beside it.
            if (c.agent) agents.push_back(configured(datos.path(), "1"));
            session::GeneralSettings general;
            general.Ruta_DB = datos.path().string();
            test::ScreenTestHost host(agents, general);
            auto* s = open(host);
            QVERIFY(s);
            // Every case starts from browsing with the three browsing buttons, whatever it
            // configured.
            QCOMPARE(enabledButtons(s), browsing);
            if (c.editing) s->BotonModificar->click();
            c.event(s);
            // The case's name is the failure message, so a failing row of the table is told apart
            // from the others.
            QVERIFY2(enabledButtons(s) == c.buttons, c.name);
            QVERIFY2(s->estado() == c.after, c.name);
            // On a mismatch the message shows the case and the codes found, e.g.
            // "anadir_cancelado: 1,2".
            QVERIFY2(codes(s) == c.list, qPrintable(QString::fromLatin1(c.name) + ": " + codes(s).join(',')));
            shot(host.window(), QString::fromLatin1(c.name));
        }
    }

    // A new tablet with its routes, saved by closing without Confirmar: the settings hold it
    // and both of its databases are made.
    void addingAndClosingWithoutConfirmar() {
        test::TempDir temp;
        test::ScreenTestHost host;
        auto* s = open(host);
        QVERIFY(s);
        // setText alone does not emit editingFinished, so the signal the screen reacts to is
        // emitted by hand; the screen then adds the trailing slash.
        s->RutaDB->setText(QString::fromStdString((temp / "x/Datos").string()));
        emit s->RutaDB->editingFinished();
        QCOMPARE(s->RutaDB->text(), QString::fromStdString((temp / "x/Datos").string() + "/"));

        // Adding an agent leaves the screen editing that new tablet.
        addAgent(s, QStringLiteral("1"));
        QCOMPARE(s->estado(), Estado::Editando);
        const auto nuevo = s->agentes().at(0);
        // Both of the new tablet's databases go in a subfolder named after its code under the data
        // folder, e.g. code 1 gives x/Datos/1.
        QCOMPARE(nuevo.RutaBD, (temp / "x/Datos/1/BDVendalta_PC.FDB").string());
        QCOMPARE(nuevo.RutaBD_SQLite, (temp / "x/Datos/1/BDVendalta.sqlite").string());
        QCOMPARE(nuevo.IdAgenteVenta, 1);
        QCOMPARE(s->LabelTituloTablet->text(), QStringLiteral("Tableta: 1"));

        QString preventa, reparto;
        // Route slots are indexed: the preventa route of slot 0 and the reparto route of slot 1
        // are chosen, and slot 1's client load type is changed.
        chooseFirstRoute(s->kvDBEditLookupRutaPreventa[0], &preventa);
        chooseFirstRoute(s->kvDBEditLookupRutaReparto[1], &reparto);
        // setCurrentIndex does not emit activated, which is the signal of a user's choice, so it
        // is emitted by hand with the same index.
        s->kvDBComboBoxTipoCargaClientes[1]->setCurrentIndex(1);
        emit s->kvDBComboBoxTipoCargaClientes[1]->activated(1);
        QCOMPARE(s->kvDBEditLookupRutaPreventa[0]->text(), preventa);
        shot(host.window(), QStringLiteral("editando"));

        // Cerrar is clicked while still editing, without Confirmar; host.closed counts the times
        // the screen closed.
        s->BotonCerrar->click();
        QCOMPARE(host.closed, 1);
        // The settings are read back from the file under the server's prefix, not from the screen,
        // to show what was written.
        auto saved = host.server().settings.readAgentSections(host.server().prefijo());
        QCOMPARE(saved.general.Num_Agentes, 1);
        QCOMPARE(saved.general.Ruta_DB, (temp / "x/Datos").string() + "/");
        QCOMPARE(saved.agents.size(), std::size_t(1));
        const auto& a = saved.agents[0];
        QCOMPARE(a.Codigo, std::string("1"));
        QCOMPARE(QString::fromStdString(a.rutas[0].NombreRutaPreventa), preventa);
        QVERIFY(a.rutas[0].IdRutaPreventa > 0);
        // rfind with position 0 is a starts-with test: the preventa route's code begins with "P"
        // and the reparto route's code with "R".
        QVERIFY(a.rutas[0].CodigoRutaPreventa.rfind("P", 0) == 0);
        QCOMPARE(QString::fromStdString(a.rutas[1].NombreRutaReparto), reparto);
        QVERIFY(a.rutas[1].CodigoRutaReparto.rfind("R", 0) == 0);
        QCOMPARE(a.rutas[1].TipoCargaClientes, 1);
        QVERIFY(fs::exists(a.RutaBD));
        QVERIFY(fs::exists(a.RutaBD_SQLite));
        QCOMPARE(host.server().agentes.agentes.size(), std::size_t(1));
        // The Firebird database made for the tablet is dropped through the server as SYSDBA, since
        // the temporary folder alone does not remove it from the server.
        db::FirebirdConnection::attach(test::sysdba("localhost:" + a.RutaBD))->dropDatabase();
    }

    // The window closes the screen itself when another screen opens or the program ends: what
    // was edited is saved as "Cerrar" saves it.
    void closedByTheWindowSaves() {
        test::ScreenTestHost host;
        auto* s = open(host);
        QVERIFY(s);
        s->JvSpinEditCadaSegundos->setValue(42);
        // close() is called as the window would call it; true means the close went ahead, and the
        // value set above must then be in the settings file.
        QVERIFY(s->close());
        QCOMPARE(host.server().settings.readAgentSections(host.server().prefijo()).general.ActualizarCada_Segundos, 42);
        shot(host.window());
    }

    // Choices made while browsing must be undone on the widgets and leave the agent's settings
    // exactly as configured.
    void aRouteChosenWhileBrowsingChangesNothing() {
        test::TempDir datos;
        const auto agent = configured(datos.path(), "1");
        test::ScreenTestHost host({agent});
        auto* s = open(host);
        QVERIFY(s);
        chooseFirstRoute(s->kvDBEditLookupRutaPreventa[1]);
        chooseFirstRoute(s->kvDBEditLookupRutaReparto[1]);
        s->kvDBComboBoxTipoCargaClientes[1]->setCurrentIndex(1);
        emit s->kvDBComboBoxTipoCargaClientes[1]->activated(1);
        // The whole settings record is compared, so a change to any field of the agent fails here.
        QVERIFY(s->agentes().at(0) == agent);
        QCOMPARE(s->kvDBEditLookupRutaPreventa[1]->text(), QString());
        QCOMPARE(s->kvDBComboBoxTipoCargaClientes[1]->currentIndex(), 0);
        QCOMPARE(s->estado(), Estado::Navegando);
        shot(host.window());
    }

    void especificarSetsTheLast30Days() {
        test::ScreenTestHost host;
        auto* s = open(host);
        QVERIFY(s);
        // The button with id 3 in the period group is the one that shows the dates group box.
        s->periodoButtons->button(3)->click();
        QVERIFY(s->GroupBoxEspecificar->isVisible());
        const QDate today = QDate::currentDate();
        QCOMPARE(s->FechaInicial->date(), today.addDays(-30));
        QCOMPARE(s->FechaFinal->date(), today);
        const auto& p = host.server().periodo;
        // The server's period is set as soon as the option is chosen, not on closing: 30 days back
        // to today.
        QCOMPARE(QDate(p.FechaInicial.year, p.FechaInicial.month, p.FechaInicial.day), today.addDays(-30));
        QCOMPARE(QDate(p.FechaFinal.year, p.FechaFinal.month, p.FechaFinal.day), today);
        shot(host.window());

        // A later date edit is also applied to the server's period at once, e.g. 2007-01-01 gives
        // year 2007 and day 1.
        s->FechaInicial->setDate(QDate(2007, 1, 1));
        QCOMPARE(host.server().periodo.FechaInicial.year, 2007);  // applied at once
        QCOMPARE(host.server().periodo.FechaInicial.day, 1);
    }

    void aFailedSettingsWriteKeepsTheScreenOpenWithItsValues() {
        test::TempDir datos;
        test::ScreenTestHost host({configured(datos.path(), "1")});
        auto* s = open(host);
        QVERIFY(s);
        s->JvSpinEditHistorico->setValue(7);
        // The settings file is moved aside and a directory with its name takes its place, so
        // writing it on closing fails.
        const fs::path ini = host.home() / "conf_Tablet.ini";
        fs::rename(ini, host.home() / "kept.ini");
        fs::create_directory(ini);  // in the file's way

        QString said;
        // The error notice is answered before Cerrar is clicked, since the notice blocks that
        // click.
        answerNotice(true, &said);
        s->BotonCerrar->click();
        QVERIFY2(said.startsWith(QStringLiteral("  Error General")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("conf_Tablet.ini")), qPrintable(said));
        // After the failed write the screen stays open with its values and list, is not busy, and
        // the error is in the log.
        QCOMPARE(host.closed, 0);
        QVERIFY(s->isVisible());
        QCOMPARE(s->JvSpinEditHistorico->value(), 7);
        QCOMPARE(codes(s), QStringList{"1"});
        QVERIFY(!s->busy());
        QVERIFY(host.logText().find("Error General") != std::string::npos);
        shot(host.window());

        // Removing the directory lets the second close write the file; the moved copy is left
        // where it is.
        fs::remove(ini);
        s->BotonCerrar->click();
        QCOMPARE(host.closed, 1);
        QCOMPARE(host.server().settings.readGeneral(host.server().prefijo()).HistoricoAlbaranes, 7);
    }

    void aDuplicateAgentIsRefused() {
        test::TempDir datos;
        session::GeneralSettings general;
        general.Ruta_DB = datos.path().string();
        // The data folder is also Ruta_DB, so the new tablet dialog offers agent 1 again, who is
        // already listed.
        test::ScreenTestHost host({configured(datos.path(), "1")}, general);
        auto* s = open(host);
        QVERIFY(s);
        QString said;
        // The message box's handler is armed first; addAgent then arms the new tablet dialog's,
        // and each timer waits for its own window type.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            shot(box, QStringLiteral("mensaje"));
            box->accept();
        });
        addAgent(s, QStringLiteral("1"));
        QVERIFY2(said.contains(QStringLiteral("La Tableta 1 ya está en la lista")), qPrintable(said));
        QCOMPARE(codes(s), QStringList{"1"});
        QCOMPARE(s->estado(), Estado::Navegando);
    }

    // Another process runs the service of the folder: the list is shown, not changed.
    void readOnlyWhileAnotherProcessServes() {
        test::TempDir datos;
        test::ScreenTestHost host({configured(datos.path(), "1")});
        const QString lock = QString::fromStdString(operations::serviceLockPath(host.home().path()).string());
        QProcess holder;
        // flock -n takes the service lock and holds it for as long as sleep 60 runs; the lock is
        // the one the screen checks for this program folder.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-n"), lock, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        // waitForStarted only tells that flock began, so a short wait gives it time to take the
        // lock before the screen opens.
        QTest::qWait(300);
        // The settings file's content is kept to show, after closing, that a read-only screen
        // wrote nothing.
        const std::string before = test::readFile(host.home() / "conf_Tablet.ini");

        auto* s = open(host);
        QVERIFY(s);
        QVERIFY(s->soloConsulta());
        QVERIFY(s->LabelSoloConsulta->isVisible());
        QVERIFY2(s->LabelSoloConsulta->text().contains(QStringLiteral("solo para consultar")),
                 qPrintable(s->LabelSoloConsulta->text()));
        // No list button is enabled while another process serves.
        QCOMPARE(enabledButtons(s), QString());
        QVERIFY(!s->RutaDB->isEnabled());
        shot(host.window());
        s->BotonCerrar->click();
        QCOMPARE(host.closed, 1);
        QCOMPARE(test::readFile(host.home() / "conf_Tablet.ini"), before);
        // Killing flock's process releases the lock for later tests.
        holder.kill();
        holder.waitForFinished();
    }
};

// The program's own application object runs the tests, as the macro's definition shows.
V5_GUI_TEST_MAIN(ConfigurationScreenTest)
#include "ConfigurationScreenTest.moc"
