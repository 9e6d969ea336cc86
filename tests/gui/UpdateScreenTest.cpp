// The manual update screen on a host of its own, signed in to the demo ERP, with agents on
// real exchange databases: what it shows at start, the full-update choice, the runs its
// buttons start and the counts it shows before them.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <optional>

#include "ExchangeDb.h"
#include "GuiTestSupport.h"
#include "ScreenTestHost.h"
#include "gui/Dialogs.h"
#include "gui/UpdateScreen.h"
#include "operations/Locks.h"
#include "platform/FileLock.h"

using namespace v5;
using operations::UpdatePanel;

namespace {

// Text colours the screen gives a ticked table box and a database box whose run has finished.
// Tests compare them with the palette's WindowText.
const QColor kTicked(0xFF, 0x80, 0x40);
const QColor kCompleted(0x57, 0xB0, 0x22);

// One agent, code 001, sales agent 1, on the given Firebird path and optional SQLite path.
// presaleRoute goes into the first route slot, and is 0 unless given. The tests that count clients
// pass 1, and the test that keeps 0 expects route and client totals of 0.
session::AgentSettings agent(const std::string& fdb, const std::string& sqlite = {}, int presaleRoute = 0) {
    session::AgentSettings a;
    a.Codigo = "001";
    a.Nombre = "Ana Martín";
    a.IdAgenteVenta = 1;
    a.RutaBD = fdb;
    a.RutaBD_SQLite = sqlite;
    a.rutas[0].IdRutaPreventa = presaleRoute;
    return a;
}

gui::ScreenFactory updateScreen() {
    // The host calls this with itself and its container, so the screen is parented inside the
    // host's layout.
    return [](gui::ScreenHost& h, QWidget* p) { return new gui::TFormActualizacion(h, p); };
}

// The screen opened on `host`, its first agent current and counted.
gui::TFormActualizacion* open(test::ScreenTestHost& host) {
    auto* screen = host.open<gui::TFormActualizacion>(updateScreen());
    // The wait ends when the screen reports agent 0 as current. With no agents that never happens,
    // so the wait is skipped. Its result is discarded, so after 20 s the later checks fail
    // instead.
    if (!host.server().agentes.agentes.empty())
        (void)QTest::qWaitFor([screen] { return screen->currentAgent() == 0; }, 20000);
    return screen;
}

template <class W>
W* child(QWidget* root, const char* name) {
    // A missing name stops the run with qFatal naming the widget, instead of handing back a null
    // pointer.
    auto* w = root->findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

QString text(QWidget* root, const char* name) {
    return child<QLabel>(root, name)->text();
}

QColor textColour(QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// The companies and their flags, to compare what a run left.
std::vector<std::string> companies(test::ExchangeDb& exchange) {
    std::vector<std::string> out;
    for (const auto& row : exchange.rows("SELECT CODIGO, ACTUALIZARSN FROM EMPRESAS ORDER BY CODIGO"))
        out.push_back(row[0].asText() + "|" + std::to_string(row[1].asInt()));
    return out;
}

long long number(const QString& shown) {
    // Shown counts use '.' to group thousands. Removing the dots gives the number: "1.234" becomes
    // 1234.
    return QString(shown).remove(QChar('.')).toLongLong();
}

// Answers the next notice dialog with this button, keeping what it said.
struct Answer {
    // Arms whenModal when it is constructed, so it must be made before the click that opens the
    // dialog. The handler captures this, so the Answer has to outlive that dialog. onShown runs
    // while the dialog is still open, before the button is clicked.
    explicit Answer(const char* button) {
        test::whenModal<gui::TFormDialogoAvisoNew>(
            [this, button](gui::TFormDialogoAvisoNew* d) {
                caption = d->MensajeCaption;
                texto = d->MensajeTexto;
                if (onShown) onShown();
                QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            },
            &seen);
    }
    bool seen = false;
    QString caption;
    QString texto;
    std::function<void()> onShown;
};

// The info label's text after a masters run. The tests check only this prefix, because the elapsed
// time follows it.
const char* const kMastersDone = "ACTUALIZACIÓN MAESTROS  --->  ¡¡  P R O C E S O   T E R M I N A D O  !!";

}  // namespace

class UpdateScreenTest : public QObject {
    Q_OBJECT
    // One Firebird exchange database for the whole suite: making one takes long, and each
    // case reads what it needs from it as it finds it.
    std::unique_ptr<test::ExchangeDb> shared_;

private slots:
    // Made once for the suite and dropped at its end. Since cases share it, each clears what
    // earlier cases left where its counts depend on it (PETICIONES, EMPRESAS, backups).
    void initTestCase() { shared_ = std::make_unique<test::ExchangeDb>(db::Engine::Firebird); }
    void cleanupTestCase() { shared_.reset(); }

    // Defaults on a fresh folder: the Firebird box ticked and SQLite not, Monday as day 1, and the
    // masters panel showing.
    void initialState() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);

        QVERIFY(child<QCheckBox>(screen, "CheckBox_BD_FDB")->isChecked());
        QVERIFY(!child<QCheckBox>(screen, "CheckBox_DB_SQLITE")->isChecked());
        QCOMPARE(child<QComboBox>(screen, "ComboBoxDIA_Reparto")->currentText(), QStringLiteral("Lunes"));
        QCOMPARE(screen->dayNumber(), 1);
        QVERIFY(child<QPushButton>(screen, "BotonMaestros")->isChecked());
        QVERIFY(child<QFrame>(screen, "PanelMaestros")->isVisible());
        QVERIFY(!child<QFrame>(screen, "PanelClientes")->isVisible());
        QCOMPARE(text(screen, "fcLabelTituloBoton"), QStringLiteral("              Ficheros:   MAESTROS"));
        QCOMPARE(text(screen, "LabelAgente"), QStringLiteral("Tableta: 001 - Ana Martín"));
        QCOMPARE(text(screen, "LabelRutaDB"), QString::fromStdString("Ruta B.D. = " + fdb.path()));
        QVERIFY(child<QCheckBox>(screen, "DBCheckBoxActualizar")->isChecked());
        auto* empresas = child<QCheckBox>(screen, "CheckBoxEmpresas");
        QVERIFY(empresas->isChecked());
        QCOMPARE(textColour(empresas), kTicked);
        // Unticking a table box turns its text grey, while the unticked full-update box shows red.
        empresas->click();
        QCOMPARE(textColour(empresas), QColor(Qt::gray));
        QCOMPARE(textColour(child<QCheckBox>(screen, "CheckBoxActualizarTodo")), QColor(Qt::red));
        QCOMPARE(text(screen, "LabelRegAct_Empresas"), QStringLiteral("0"));
        QCOMPARE(text(screen, "LabelRegAct_Clientes"), QStringLiteral("000 Reg."));
        QVERIFY(!child<QLabel>(screen, "Label1")->isVisible());
        test::shot(host.window());

        child<QPushButton>(screen, "BotonCerrar")->click();
        // The close button goes through the host's IrAtras, which is counted once.
        QCOMPARE(host.closed, 1);
    }

    // Confirming the full update sets the server's ActualizarTodoSN.
    void aPanelSwitchClearsTheFullUpdateFlag() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        auto* full = child<QCheckBox>(screen, "CheckBoxActualizarTodo");
        Answer aceptar("BotonAceptar");
        full->click();
        QVERIFY(aceptar.seen);
        QVERIFY(full->isChecked());
        QVERIFY(host.server().estado.ActualizarTodoSN);
        QCOMPARE(textColour(full), QColor(0x00, 0x80, 0x00));

        // Switching panel clears the flag, while the box itself keeps its tick.
        child<QPushButton>(screen, "BotonArticulos")->click();
        QVERIFY(!host.server().estado.ActualizarTodoSN);
        QVERIFY(full->isChecked());  // the boxes keep their state
        QCOMPARE(screen->visiblePanel(), UpdatePanel::Articles);
        QCOMPARE(text(screen, "fcLabelTituloBoton"), QStringLiteral("              Ficheros:   ARTÍCULOS"));
        test::shot(host.window());
    }

    // Cancelling the confirmation leaves the box unticked, its text red and the server flag
    // cleared. Answer keeps the dialog's caption and text for the checks.
    void cancellingTheConfirmationUnticksTheBox() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        child<QPushButton>(screen, "BotonClientes")->click();
        auto* full = child<QCheckBox>(screen, "ActualizarTodos_CLIENTES");
        Answer cancelar("BotonCancelar");
        full->click();
        QVERIFY(cancelar.seen);
        QCOMPARE(cancelar.caption, QStringLiteral("    A c t u a l  i z a r    T o d o"));
        QVERIFY(cancelar.texto.endsWith(QStringLiteral(
            "Si se activa esta opción, se eliminarán todas las Tablas de los Ficheros de Clientes.\n\n"
            "Según la cantidad de Registros a Actualizar, este proceso puede tardar varios minutos.\n\n"
            "Si continua con la Actualización Total, se creará Copia de Seguridad de la Base de Datos.\n\n"
            "¿ Desea Continuar con la Actualización Total de las Tablas ?")));
        QVERIFY(!full->isChecked());
        QCOMPARE(textColour(full), QColor(Qt::red));
        QVERIFY(!host.server().estado.ActualizarTodoSN);
        test::shot(host.window());
    }

    // Unticking the agent's update box sets ActualizaSN to 0, so the masters run asks no question
    // and changes no company.
    void noAgentMarkedLoadsNothing() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        child<QCheckBox>(screen, "DBCheckBoxActualizar")->click();
        QCOMPARE(host.server().agentes.agentes.rows().front().ActualizaSN, 0);
        const auto before = companies(fdb);
        // No question is due: one that came anyway is noted and closed.
        bool asked = false;
        // Every 50 ms the timer rejects any modal dialog and notes it, so an unexpected question
        // cannot hold up the click below.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                d->reject();
            }
        });
        watch.start(50);
        // The checks right after the click need no wait: the run has finished when the click
        // returns, with a zero duration in the label.
        child<QPushButton>(screen, "BotonActualizar_MAESTROS")->click();
        QVERIFY(!asked);
        QCOMPARE(host.infoLabel()->text(),
                 QString::fromUtf8(kMastersDone) + QStringLiteral("Terminado en: 00horas 00min. 00seg."));
        QCOMPARE(textColour(child<QCheckBox>(screen, "CheckBox_BD_FDB")), kCompleted);
        QCOMPARE(companies(fdb), before);
        test::shot(host.window());
    }

    void aFullUpdateLeavesABackupAndOneNoticeRow_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("day");
        QTest::newRow("Lunes") << 0 << 1;
        QTest::newRow("Toda la Semana") << 7 << 8;
    }
    // The combo position maps to position + 1: 0 gives day 1 (Lunes), and 7 gives day 8 (Toda la
    // Semana).
    void aFullUpdateLeavesABackupAndOneNoticeRow() {
        QFETCH(int, position);
        QFETCH(int, day);
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        child<QComboBox>(screen, "ComboBoxDIA_Reparto")->setCurrentIndex(position);
        QCOMPARE(screen->dayNumber(), day);
        // Requests are emptied so that exactly one row is expected after the run.
        fdb.exec("DELETE FROM PETICIONES");
        const std::filesystem::path file(fdb.path());
        // Backups are files beside the database whose names begin with the database file's name
        // followed by '.'.
        const auto backups = [&] {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
                if (entry.path().filename().string().starts_with(file.filename().string() + "."))
                    found.push_back(entry.path());
            return found;
        };
        // An earlier case's copy may carry this second's name (a copy of the same second replaces it).
        for (const auto& old : backups()) std::filesystem::remove(old);
        {
            Answer aceptar("BotonAceptar");
            child<QCheckBox>(screen, "CheckBoxActualizarTodo")->click();
            QVERIFY(aceptar.seen);
        }
        Answer seguir("BotonAceptar");
        child<QPushButton>(screen, "BotonActualizar_MAESTROS")->click();
        QVERIFY(seguir.seen);
        QVERIFY(seguir.texto.contains(QStringLiteral("Terminada la Actualización en la B.D. FIREBIRD.")));
        QVERIFY2(host.infoLabel()->text().startsWith(QString::fromUtf8(kMastersDone)),
                 qPrintable(host.infoLabel()->text()));

        // The run leaves one request: type E, class MA, all flag 1, the chosen day, updated 1,
        // received 0. The text columns are trimmed before comparing.
        const auto rows = fdb.rows(
            "SELECT TIPO_PETICION, CLASE_PETICION, TODOS_SN, DIA_RUTA, ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES");
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(rows[0][0].asText()).trimmed(), QStringLiteral("E"));
        QCOMPARE(QString::fromStdString(rows[0][1].asText()).trimmed(), QStringLiteral("MA"));
        QCOMPARE(rows[0][2].asInt(), 1);
        QCOMPARE(rows[0][3].asInt(), day);
        QCOMPARE(rows[0][4].asInt(), 1);
        QCOMPARE(rows[0][5].asInt(), 0);

        QCOMPARE(backups().size(), std::size_t{1});
        QVERIFY(fdb.scalar("SELECT COUNT(*) FROM EMPRESAS").asInt() > 0);
        test::shot(host.window());
    }

    // What the tablet has not taken yet, counted again by hand.
    void pendingCountsMatchTheDatabase_data() {
        QTest::addColumn<bool>("firebird");
        QTest::newRow("Firebird") << true;
        QTest::newRow("SQLite") << false;
    }
    void pendingCountsMatchTheDatabase() {
        QFETCH(bool, firebird);
        // The row runs once on the shared Firebird database and once on a fresh SQLite one. copy
        // is declared before host, so it is destroyed after the host's screen and server.
        std::optional<test::ExchangeDb> copy;
        if (!firebird) copy.emplace(db::Engine::Sqlite);
        test::ExchangeDb& exchange = firebird ? *shared_ : *copy;
        test::TempDir elsewhere;
        // The agent's other database path points to a file in an empty temporary folder.
        test::ScreenTestHost host({firebird ? agent(exchange.path(), (elsewhere / "none.sqlite").string(), 1)
                                            : agent((elsewhere / "none.fdb").string(), exchange.path(), 1)});
        // Set before the screen opens, so the run flags the rows it writes.
        host.server().estado.MarcarCambiosSN = true;
        exchange.exec("DELETE FROM EMPRESAS");  // the shared database holds them from earlier runs
        auto* screen = open(host);
        // On SQLite the Firebird box is unticked and the SQLite box ticked.
        if (!firebird) {
            child<QCheckBox>(screen, "CheckBox_BD_FDB")->click();
            child<QCheckBox>(screen, "CheckBox_DB_SQLITE")->click();
        }
        Answer seguir("BotonAceptar");
        child<QPushButton>(screen, "BotonActualizar_MAESTROS")->click();
        QVERIFY(seguir.seen);
        QVERIFY2(host.infoLabel()->text().startsWith(QString::fromUtf8(kMastersDone)),
                 qPrintable(host.infoLabel()->text()));
        QVERIFY(number(text(screen, "LabelRegAct_Empresas")) > 0);

        child<QPushButton>(screen, "BotonMaestros")->click();
        const std::vector<std::pair<const char*, const char*>> tables = {
            {"Empresas", "EMPRESAS"},   {"Agentes", "AGENTESVENTA"}, {"RutasAgentes", "RUTAS"},
            {"Almacenes", "ALMACENES"}, {"Tarifas", "TARIFAS"},      {"SeriesDocumentos", "SERIESDOCUMENTOS"}};
        // The pending counts have to equal a count made by hand: on Firebird only the rows with
        // ACTUALIZARSN = 1, and on SQLite every row.
        for (const auto& [suffix, table] : tables) {
            const std::string where = firebird ? " WHERE ACTUALIZARSN = 1" : "";
            const auto expected = exchange.scalar(std::string("SELECT COUNT(*) FROM ") + table + where).asInt();
            const QString shown = text(screen, (std::string("LabelRegPtes_") + suffix).c_str());
            QVERIFY2(number(shown) == expected,
                     qPrintable(QStringLiteral("%1: %2 / %3").arg(suffix, shown).arg(expected)));
        }
        QVERIFY(number(text(screen, "LabelRegPtes_Empresas")) > 0);
        QVERIFY(number(text(screen, "LabelTotalReg_Empresas")) > 0);
        test::shot(host.window());
    }

    // With the default route 0, the route total and every client-panel total read 0, while the
    // companies are still counted.
    void anAgentWithoutRoutesCountsZero() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        QCOMPARE(text(screen, "LabelTotalReg_RutasAgentes"), QStringLiteral("0"));
        QVERIFY(number(text(screen, "LabelTotalReg_Empresas")) > 0);
        child<QPushButton>(screen, "BotonClientes")->click();
        for (const char* name :
             {"LabelTotalReg_Clientes", "LabelTotalReg_Consumos", "LabelTotalReg_HistoricoVentas",
              "LabelTotalReg_Promociones", "LabelTotalReg_PreciosEspArticulos", "LabelTotalReg_PreciosEspFamilias"})
            QCOMPARE(text(screen, name), QStringLiteral("0"));
        test::shot(host.window());
    }

    // HistoricoAlbaranes 3, route 1 and the whole week (position 7) make the history total three
    // times the client total: 40 clients give 120.
    void theHistoryIsTheSettingTimesTheClients() {
        test::ExchangeDb& fdb = *shared_;
        session::GeneralSettings general;
        general.HistoricoAlbaranes = 3;
        test::ScreenTestHost host({agent(fdb.path(), {}, 1)}, general);
        auto* screen = open(host);
        child<QComboBox>(screen, "ComboBoxDIA_Reparto")->setCurrentIndex(7);
        child<QPushButton>(screen, "BotonClientes")->click();
        const long long clients = number(text(screen, "LabelTotalReg_Clientes"));
        QVERIFY(clients > 0);
        QCOMPARE(number(text(screen, "LabelTotalReg_HistoricoVentas")), 3 * clients);
        test::shot(host.window());
    }

    void theButtonsAreOffDuringARun() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        std::vector<QWidget*> locked;
        for (const char* name : {"BotonActualizar_MAESTROS", "BotonActualizar_ARTICULOS", "BotonActualizar_CLIENTES",
                                 "BotonMaestros", "BotonArticulos", "BotonClientes", "BotonCerrar"})
            locked.push_back(child<QPushButton>(screen, name));
        Answer seguir("BotonAceptar");
        std::vector<bool> enabledDuring;
        bool busyDuring = false;
        // The end-of-run dialog opens while the run is still going, so onShown sees the screen
        // busy and records whether each button was enabled.
        seguir.onShown = [&] {
            busyDuring = screen->busy();
            for (QWidget* w : locked) enabledDuring.push_back(w->isEnabled());
        };
        child<QPushButton>(screen, "BotonActualizar_MAESTROS")->click();
        QVERIFY(seguir.seen);
        QVERIFY(busyDuring);
        QCOMPARE(enabledDuring, std::vector<bool>(locked.size(), false));
        // After the click returns, the screen is idle again and every button is enabled.
        QVERIFY(!screen->busy());
        for (QWidget* w : locked) QVERIFY(w->isEnabled());
        test::shot(host.window());
    }

    // An agent another process works on is loaded once it is free; meanwhile the screen says so.
    void theScreenWaitsForABusyAgent() {
        test::ExchangeDb& fdb = *shared_;
        test::ScreenTestHost host({agent(fdb.path())});
        auto* screen = open(host);
        // Another holder takes agent 001's lock before the run.
        platform::FileLock other(operations::agentLockPath(host.home().path(), "001"));
        QVERIFY(other.tryLock("vendalta5-cli serve"));
        QString waiting;
        QTimer watch;
        // Every 50 ms the timer reads the info label. Once it shows the waiting message, the timer
        // keeps that text, releases the lock so the run can go on, and stops.
        connect(&watch, &QTimer::timeout, [&] {
            const QString shown = host.infoLabel()->text();
            if (!shown.contains(QStringLiteral("Esperando al agente 001"))) return;
            waiting = shown;
            test::shot(host.window(), QStringLiteral("waiting"));
            other.unlock();
            watch.stop();
        });
        watch.start(50);
        Answer seguir("BotonAceptar");
        child<QPushButton>(screen, "BotonActualizar_MAESTROS")->click();
        // The waiting message has to name the holder string given to tryLock.
        QVERIFY2(waiting.contains(QStringLiteral("vendalta5-cli serve")), qPrintable(waiting));
        QVERIFY(seguir.seen);
        QVERIFY2(host.infoLabel()->text().startsWith(QString::fromUtf8(kMastersDone)),
                 qPrintable(host.infoLabel()->text()));
        QVERIFY(fdb.scalar("SELECT COUNT(*) FROM EMPRESAS").asInt() > 0);
    }

    // A SQLite copy that is not there: the counts say why, stay at 0 and create no file.
    void aPreviewErrorLeavesZero() {
        test::ExchangeDb& fdb = *shared_;
        test::TempDir dir;
        const std::filesystem::path missing = dir / "BDVendalta.sqlite";
        // The SQLite path points into an empty temporary folder.
        test::ScreenTestHost host({agent(fdb.path(), missing.string())});
        auto* screen = open(host);
        QVERIFY(number(text(screen, "LabelTotalReg_Empresas")) > 0);
        // Switching to SQLite makes the counts read from the missing file.
        child<QCheckBox>(screen, "CheckBox_BD_FDB")->click();
        child<QCheckBox>(screen, "CheckBox_DB_SQLITE")->click();
        for (const char* name : {"LabelTotalReg_Empresas", "LabelRegPtes_Empresas", "LabelRegAct_Empresas",
                                 "LabelTotalReg_SeriesDocumentos"})
            QCOMPARE(text(screen, name), QStringLiteral("0"));
        QVERIFY(!host.infoLabel()->text().isEmpty());
        // The counts read 0 and the info label says why, and reading them created no file.
        QVERIFY(!std::filesystem::exists(missing));
        test::shot(host.window());
    }
};

V5_GUI_TEST_MAIN(UpdateScreenTest)
#include "UpdateScreenTest.moc"
