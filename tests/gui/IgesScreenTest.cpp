// The iGes screen and its detail window on a copy of the demo ERP, with the stand-in PC
// program staging its tablets' rows: the synchronisation of each showing, the counts and
// error images, the import's counts (also while rows arrive), the detail window's tabs,
// tablet choice, highlighting, corrections and deletions.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <fstream>
#include <optional>

#include "DemoErp.h"
#include "ScreenTestHost.h"
#include "StandinFolder.h"
#include "TestFiles.h"
#include "db/Firebird.h"
#include "gui/Dialogs.h"
#include "gui/IgesDetailDialog.h"
#include "gui/IgesScreen.h"

using namespace v5;
using gui::TFormActualizacion_iGes;
using gui::TFormDetalle_iGes;
using test::shot;
using test::whenModal;

namespace {

// A copy of the demo ERP listed by name, the stand-in PC program staging into it (its
// settings: `conf`), and the screen's host signed in to that ERP with the program's path
// in its settings file.
struct Iges {
    // The ERP line always comes first and the given conf follows it; a test passing its own conf,
    // e.g. "exit.2=1\n", replaces both default lines, the fixtures folder among them.
    explicit Iges(const std::string& conf = "fixtures=" IGESPC_FIXTURES "\nexit.2=2\n")
        : standin("erp=" + erp.dsn() + "\n" + conf), host({}, {}, erp.name()) {
        std::ofstream(host.home() / "conf_Tablet.ini", std::ios::app)
            << "\r\n[IGES]\r\nRUTAIGESPC=" << standin.program().string() << "\r\n";
    }

    // Opens the screen and waits for the synchronisation its showing starts.
    TFormActualizacion_iGes* open() {
        // The screen's showing starts a synchronisation, which open waits for before any test
        // looks at counts.
        auto* s = host.open<TFormActualizacion_iGes>(gui::igesScreenFactory());
        // On failure QTRY macros end with a plain return, which cannot compile in a function
        // returning a pointer; each immediately called lambda gives them a void function. Each
        // waits up to 120 seconds, first for one synchronisation, then for the screen not to be
        // busy.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(s->synchronisations(), 1, 120000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!s->busy(), 120000); }();
        return s;
    }
    // Labels are found by object name on the screen now open, so a wrong name gives a null
    // pointer.
    QString text(const QString& label) { return host.screen()->findChild<QLabel*>(label)->text(); }
    // Count labels are named by column prefix and row number, e.g. "LabelRegPtes_" and 2 give
    // "LabelRegPtes_2".
    QString count(const char* column, int row) { return text(QString::fromLatin1(column) + QString::number(row)); }
    QToolButton* errorImage(const char* name) { return host.screen()->findChild<QToolButton*>(name); }
    template <class T>
    T* child(const char* name) {
        return host.screen()->findChild<T*>(QString::fromLatin1(name));
    }

    // Each query opens its own SYSDBA connection and transaction and commits, so it sees what the
    // screen has committed so far.
    db::Value scalar(const std::string& sql, const std::vector<db::Value>& params = {}) {
        auto conn = db::FirebirdConnection::attach(test::sysdba(erp.dsn()));
        auto tx = conn->begin();
        auto v = tx->scalar(sql, params);
        tx->commit();
        return v;
    }
    // As scalar, for statements that return nothing.
    void run(const std::string& sql) {
        auto conn = db::FirebirdConnection::attach(test::sysdba(erp.dsn()));
        auto tx = conn->begin();
        tx->execute(sql);
        tx->commit();
    }
    // This tablet's rows, as the stand-in's own fixtures folder holds them.
    void fixture(int tablet, const std::string& sql) {
        test::writeFile(standin.program().parent_path() / ("tableta-" + std::to_string(tablet) + ".sql"), sql);
    }

    // Members are built in declaration order, so erp exists before the constructor's initialisers
    // call erp.dsn() and erp.name(); moving it below standin or host would use it before it is
    // built.
    test::DemoErp erp;
    // The stand-in takes the ERP's password from where the PC program's own settings would.
    test::ScopedEnv password{"ISC_PASSWORD", test::sysdbaPassword()};
    test::StandinFolder standin;
    test::ScreenTestHost host;
};

// Tablet 2's rows without its note for the client the ERP cannot serve: every row goes in.
std::string everyRowSucceeds() {
    // Starts from the project's own fixture for tablet 2.
    std::string sql = test::readFile(IGESPC_FIXTURES "/tableta-2.sql");
    // The second INSERT INTO IG_CABECERAS is found by searching again from one character past the
    // first.
    const auto bad = sql.find("INSERT INTO IG_CABECERAS", sql.find("INSERT INTO IG_CABECERAS") + 1);
    return sql.erase(bad, sql.find("/* A draft") - bad);
}

// The current grid of the detail window and the row whose column `field` shows `value`.
int rowShowing(QTableWidget* grid, const QString& title, const QString& value) {
    // Scans every column titled `title` and returns the first row whose text is `value`; -1 when
    // none matches.
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->horizontalHeaderItem(c)->text() != title) continue;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, c)->text() == value) return r;
    }
    return -1;
}

// The first column with that header text, or -1 when there is none.
int columnTitled(QTableWidget* grid, const QString& title) {
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->horizontalHeaderItem(c)->text() == title) return c;
    return -1;
}

// The four totals labels in a fixed order joined by '|', so section 0 to 1 gives the sales count
// and total.
QString totals(TFormDetalle_iGes* d) {
    QStringList out;
    for (const char* name : {"LabelNumVentas", "LabelTotalVentas", "LabelNumCobros", "LabelTotalCobros"})
        out << d->findChild<QLabel*>(QString::fromLatin1(name))->text();
    return out.join(QChar('|'));
}

}  // namespace

class IgesScreenTest : public QObject {
    Q_OBJECT
private slots:
    void showingSynchronisesAndNoFailedRowShowsNoError() {
        Iges s;
        // The interval is set in the server's settings before opening, so the spin box must show
        // 17 when the screen starts.
        s.host.server().agentes.general.ActualizarCada_Segundos = 17;
        TFormActualizacion_iGes* screen = s.open();
        // Tablets 1 and 2 have rows; tablet 3 answers that there is no further tablet.
        QCOMPARE(screen->NumeroTabletas(), 2);
        QCOMPARE(s.standin.launches(), 3);
        QCOMPARE(s.child<QSpinBox>("JvSpinEditCadaSegundos")->value(), 17);
        const char* totals[] = {"7", "4", "5", "3"};  // clients, agenda notes, sales notes, collections
        const char* images[] = {"ImgErrorClientes", "ImgErrorAgenda", "ImgErrorVentas", "ImgErrorCobros"};
        // Rows 1 to 4 of the count labels match totals and images at index n - 1.
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(s.count("LabelTotalReg_", n), QString::fromLatin1(totals[n - 1]));
            QCOMPARE(s.count("LabelRegPtes_", n), QStringLiteral("0"));
            QCOMPARE(s.count("LabelRegAct_", n), QStringLiteral("0"));
            QVERIFY2(s.errorImage(images[n - 1])->isHidden(), images[n - 1]);
        }
        QVERIFY(s.child<QProgressBar>("ProgressBarRegistros")->isHidden());
        shot(s.host.window());

        // Closing keeps the interval for the request timer and in the settings file.
        s.child<QSpinBox>("JvSpinEditCadaSegundos")->setValue(30);
        // Closing is the step that hands the new interval to both the server's settings and the
        // file.
        s.child<QPushButton>("BotonCerrar")->click();
        QCOMPARE(s.host.closed, 1);
        QCOMPARE(s.host.server().agentes.general.ActualizarCada_Segundos, 30);
        QCOMPARE(s.host.server().settings.readGeneral(s.host.server().prefijo()).ActualizarCada_Segundos, 30);
    }

    void theAgendaErrorImageOpensVisitasWithTheRowHighlighted() {
        Iges s;
        TFormActualizacion_iGes* screen = s.open();
        // Note 102 is marked failed directly in the ERP's staging table, so the next
        // synchronisation shows one pending agenda row.
        s.run(
            "UPDATE IG_AGENDA_NOTAS SET IG_ERROR_SN = 1, IG_ERROR_MOTIVO = 'Tipo de nota desconocido' "
            "WHERE IDNOTA = 102");
        // Synchronised again, the tablets have nothing new to stage.
        std::ofstream(s.standin.program().parent_path() / "iGesPC.conf", std::ios::app) << "write=0\n";
        // Clicking returns once the synchronisation is over, so the count is compared without
        // waiting.
        s.child<QPushButton>("btnSincronizar")->click();
        QCOMPARE(screen->synchronisations(), 2);
        // Row 2 of the counts is the agenda notes.
        QCOMPARE(s.count("LabelRegPtes_", 2), QStringLiteral("1"));
        QVERIFY(s.errorImage("ImgErrorAgenda")->isVisible());
        QVERIFY(s.errorImage("ImgErrorClientes")->isHidden());
        shot(s.host.window());

        // seen is set by whenModal only when the detail window appears, proving the error image
        // opened it.
        bool seen = false;
        whenModal<TFormDetalle_iGes>(
            [&](TFormDetalle_iGes* d) {
                auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("PageControl"));
                QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Visitas"));
                QCOMPARE(d->tablet(), 1);
                QTableWidget* grid = d->grid(iges::StagedView::Visitas);
                const int failed = rowShowing(grid, QStringLiteral("Nº Nota"), QStringLiteral("102"));
                const int fine = rowShowing(grid, QStringLiteral("Nº Nota"), QStringLiteral("101"));
                QVERIFY(failed >= 0 && fine >= 0);
                const int reason = columnTitled(grid, QStringLiteral("Error"));
                QCOMPARE(grid->item(failed, reason)->text(), QStringLiteral("Tipo de nota desconocido"));
                // The failed row is drawn white and bold on red; the row that did not fail keeps
                // dark text and no bold.
                QCOMPARE(grid->item(failed, 0)->background().color(), QColor(0xFF, 0x80, 0x80));
                QCOMPARE(grid->item(failed, 0)->foreground().color(), QColor(Qt::white));
                QVERIFY(grid->item(failed, 0)->font().bold());
                QCOMPARE(grid->item(fine, 0)->foreground().color(), QColor(0x2A, 0x2A, 0x2A));
                QVERIFY(!grid->item(fine, 0)->font().bold());
                shot(d, QStringLiteral("detalle"));

                // Note 103 deleted once the operator confirms; cancelled, nothing goes.
                const int sinCliente = rowShowing(grid, QStringLiteral("Nº Nota"), QStringLiteral("103"));
                // Cancel runs first, then Aceptar: the row must survive the cancelled question and
                // be gone after the accepted one.
                for (const char* button : {"BotonCancelar", "BotonAceptar"}) {
                    grid->setCurrentCell(sinCliente, 0);
                    QString asked;
                    // asked is caught by reference and button by value, so each pass answers with
                    // its own button.
                    whenModal<gui::TFormDialogoAviso>([&asked, button](gui::TFormDialogoAviso* q) {
                        asked = q->windowTitle();
                        q->findChild<QPushButton*>(QString::fromLatin1(button))->click();
                    });
                    d->findChild<QPushButton*>(QStringLiteral("BotonBorrar"))->click();
                    QCOMPARE(asked, QStringLiteral("  Borrar registro"));
                }
                // Deleted from the grid and from the ERP, leaving 3 agenda notes.
                QCOMPARE(rowShowing(grid, QStringLiteral("Nº Nota"), QStringLiteral("103")), -1);
                QCOMPARE(s.scalar("SELECT COUNT(*) FROM IG_AGENDA_NOTAS WHERE IDNOTA = 103").asInt(), 0);
                QCOMPARE(s.scalar("SELECT COUNT(*) FROM IG_AGENDA_NOTAS").asInt(), 3);
                d->findChild<QPushButton*>(QStringLiteral("BotonCerrar"))->click();
            },
            &seen);
        // This click opens the detail window that the handler above answers.
        s.errorImage("ImgErrorAgenda")->click();
        QVERIFY(seen);
        // After the detail closes, the agenda total shows the 3 notes left.
        QCOMPARE(s.count("LabelTotalReg_", 2), QStringLiteral("3"));
    }

    void todasShowsEveryTabletAndTheTotalsNeverDependOnTheChoice() {
        Iges s;
        s.open();
        bool seen = false;
        whenModal<TFormDetalle_iGes>(
            [&](TFormDetalle_iGes* d) {
                QTableWidget* clients = d->grid(iges::StagedView::Clientes);
                auto* chooser = d->findChild<QComboBox*>(QStringLiteral("JvImageComboBoxConectores"));
                // The chooser lists one entry per tablet with rows, two here.
                QCOMPARE(chooser->count(), 2);
                QCOMPARE(chooser->itemText(1), QStringLiteral("Tableta 2"));
                const QString all = totals(d);
                QCOMPARE(all.section(QChar('|'), 0, 1), QStringLiteral("5|193,60"));
                struct Choice {
                    const char* shown;  // lblNombreTableta
                    int tablet;         // -1 all
                    int clients;
                    const char* salesFooter;
                };
                const Choice choices[] = {
                    {"Tableta 1", 1, 6, "145,20"}, {"Tableta 2", 2, 1, "48,40"}, {"Todas", -1, 7, "193,60"}};
                for (const Choice& c : choices) {
                    // Todas is chosen by its radio button, a tablet by elegirTableta with a
                    // zero-based index, so tablet 1 is index 0.
                    if (c.tablet < 0)
                        d->findChild<QRadioButton*>(QStringLiteral("RadioButtonTodas"))->click();
                    else
                        d->elegirTableta(c.tablet - 1);
                    QCOMPARE(d->tablet(), c.tablet);
                    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("lblNombreTableta"))->text(),
                             QString::fromUtf8(c.shown));
                    // The chooser is enabled only while one tablet is chosen, not for Todas.
                    QCOMPARE(chooser->isEnabled(), c.tablet > 0);
                    QCOMPARE(clients->rowCount(), c.clients);
                    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("LabelPieVentas"))->text(),
                             QString::fromLatin1(c.salesFooter));
                    // Whatever is chosen, the totals equal those read before any choice.
                    QCOMPARE(totals(d), all);
                    auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("PageControl"));
                    // Only the screenshot for tablet 2 is taken on tab 2.
                    tabs->setCurrentIndex(c.tablet == 2 ? 2 : 0);
                    shot(d, QString::fromUtf8(c.shown));
                }
                // The sales notes' lines follow the note chosen.
                QTableWidget* notes = d->grid(iges::StagedView::Ventas);
                // Selecting note 501 must fill the lines grid with its 3 lines.
                notes->setCurrentCell(rowShowing(notes, QStringLiteral("Nº"), QStringLiteral("501")), 0);
                QCOMPARE(d->linesGrid()->rowCount(), 3);
                d->accept();
            },
            &seen);
        // SpeedButton1 opens the detail window.
        s.child<QToolButton>("SpeedButton1")->click();
        QVERIFY(seen);
    }

    void anImportWhereEveryRowSucceedsImportsTheTotal() {
        // The conf drops the default fixtures line, so tablet 1's rows come only from the file
        // written next to the program.
        Iges s("exit.2=1\n");
        s.fixture(1, everyRowSucceeds());
        s.open();
        // The click returns when the import is over, so the finished text and counts are read
        // straight after.
        s.child<QPushButton>("BotonActualizar_iGes")->click();
        QVERIFY(s.text(QStringLiteral("LabelInfo2"))
                    .startsWith(QStringLiteral("¡¡  P R O C E S O   T E R M I N A D O  !!        Duración: ")));
        for (int n = 1; n <= 4; ++n) {
            // Each of the four kinds has 1 row, all imported and none pending.
            QCOMPARE(s.count("LabelTotalReg_", n), QStringLiteral("1"));
            QCOMPARE(s.count("LabelRegAct_", n), s.count("LabelTotalReg_", n));
            QCOMPARE(s.count("LabelRegPtes_", n), QStringLiteral("0"));
        }
        QVERIFY(s.child<QProgressBar>("ProgressBarRegistros")->isHidden());
        shot(s.host.window());
    }

    void rowsStagedDuringAnImportNeverGiveANegativeCount() {
        Iges s("exit.2=1\n");
        s.fixture(1, everyRowSucceeds());
        TFormActualizacion_iGes* screen = s.open();
        // Once the collections are imported, the stand-in stages tablet 1's clients and agenda
        // notes of the project's fixtures: too late for this import of theirs.
        test::TempDir other;
        const std::string tablet1 = test::readFile(IGESPC_FIXTURES "/tableta-1.sql");
        test::writeFile(other / "tableta-1.sql", tablet1.substr(0, tablet1.find("/* Sales notes")) + "COMMIT;\n");
        test::writeFile(other / "iGesPC.conf", "erp=" + s.erp.dsn() + "\nfixtures=" + other.path().string() + "\n");
        bool staged = false;
        QTimer watch;
        // The timer fires while the import runs inside the click; it stages once, only while the
        // screen is busy and the label shows the collections check.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (staged || !screen->busy() ||
                s.text(QStringLiteral("LabelInfo2")) != QStringLiteral("Comprobando COBROS de Clientes..."))
                return;
            staged = true;
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("IGESPC_CONF"), QString::fromStdString((other / "iGesPC.conf").string()));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(IGESPC_STANDIN),
                    {QStringLiteral("/SYNCI"), QStringLiteral("/INC=1"), QStringLiteral("/NBI")});
            // Waiting here blocks the screen's event loop for up to 120 seconds while the rows are
            // staged.
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
        });
        watch.start(0);
        s.child<QPushButton>("BotonActualizar_iGes")->click();
        watch.stop();
        QVERIFY(staged);
        // Tablet 1's 6 clients are staged after the import ran.
        QCOMPARE(s.scalar("SELECT COUNT(*) FROM IG_CLIENTES WHERE NUMERO_TABLET = 1").asInt(), 6);
        // Imported: the rows before less the rows staged now, those that arrived among them.
        const char* tables[] = {"IG_CLIENTES", "IG_AGENDA_NOTAS", "IG_CABECERAS", "IG_DOCUMENTOSCOBRO"};
        // Imported must equal max(0, before - left), e.g. 1 row before and 6 left gives 0, never a
        // negative count.
        for (int n = 1; n <= 4; ++n) {
            const long long left = s.scalar(std::string("SELECT COUNT(*) FROM ") + tables[n - 1]).asInt();
            const long long before = s.count("LabelTotalReg_", n).toLongLong();
            QCOMPARE(s.count("LabelRegAct_", n), QString::number(std::max(0LL, before - left)));
        }
        QCOMPARE(s.count("LabelRegAct_", 1), QStringLiteral("0"));  // 1 before, more than 1 after
        shot(s.host.window());
    }

    void anEditedStagedRowIsImportedAtTheNextImport() {
        Iges s("exit.2=1\n");
        // A collection of a receivable that is no longer in draft.
        const std::string tablet1 = test::readFile(IGESPC_FIXTURES "/tableta-1.sql");
        // The fixture becomes the dialect line and the last IG_DOCUMENTOSCOBRO insert of tablet
        // 1's fixture to its end.
        const auto from = tablet1.rfind("INSERT INTO IG_DOCUMENTOSCOBRO");
        s.fixture(1, "SET SQL DIALECT 1;\n" + tablet1.substr(from));
        s.open();
        // The first import leaves that collection pending and imports none.
        s.child<QPushButton>("BotonActualizar_iGes")->click();
        QCOMPARE(s.count("LabelRegPtes_", 4), QStringLiteral("1"));
        QCOMPARE(s.count("LabelRegAct_", 4), QStringLiteral("0"));

        // A draft receivable of its own reference, which the operator types instead.
        const db::Value draft = s.scalar(
            "SELECT FIRST 1 D.FACTURAVTO FROM DOCUMENTOSCOBRO D WHERE D.ESTADO = 'B' AND "
            "(SELECT COUNT(*) FROM DOCUMENTOSCOBRO E WHERE E.FACTURAVTO = D.FACTURAVTO) = 1 "
            "ORDER BY D.IDDOCUMENTOSCOBRO DESC");
        QVERIFY(!draft.isNull());
        bool seen = false;
        whenModal<TFormDetalle_iGes>(
            [&](TFormDetalle_iGes* d) {
                QTableWidget* grid = d->grid(iges::StagedView::Cobros);
                QCOMPARE(grid->rowCount(), 1);
                const int column = columnTitled(grid, QStringLiteral("Factura/Vto."));
                QTableWidgetItem* cell = grid->item(0, column);
                // Only the staging table's own columns take an edit.
                QVERIFY(!(grid->item(0, columnTitled(grid, QStringLiteral("Cliente")))->flags() & Qt::ItemIsEditable));
                // Focus and current item come before editItem, which opens a QLineEdit in the
                // grid's viewport; selectAll makes the typed text replace the old one.
                grid->setFocus();
                grid->setCurrentItem(cell);
                grid->editItem(cell);
                auto* editor = grid->viewport()->findChild<QLineEdit*>();
                QVERIFY(editor);
                editor->selectAll();
                QTest::keyClicks(editor, QString::fromStdString(draft.asText()));
                QTest::keyClick(editor, Qt::Key_Return);
                // QTRY waits for the edit to reach the staging table and then the grid.
                QTRY_COMPARE(s.scalar("SELECT FACTURAVTO FROM IG_DOCUMENTOSCOBRO").asText(), draft.asText());
                QTRY_COMPARE(grid->item(0, column)->text(), QString::fromStdString(draft.asText()));
                shot(d, QStringLiteral("detalle"));
                d->accept();
            },
            &seen);
        s.errorImage("ImgErrorCobros")->click();
        QVERIFY(seen);

        // The second import takes the edited row: one imported, none pending, staging empty, and
        // the receivable no longer in draft.
        s.child<QPushButton>("BotonActualizar_iGes")->click();
        QCOMPARE(s.count("LabelRegAct_", 4), QStringLiteral("1"));
        QCOMPARE(s.count("LabelRegPtes_", 4), QStringLiteral("0"));
        QVERIFY(s.errorImage("ImgErrorCobros")->isHidden());
        QCOMPARE(s.scalar("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO").asInt(), 0);
        QVERIFY(s.scalar("SELECT ESTADO FROM DOCUMENTOSCOBRO WHERE FACTURAVTO = ?", {draft}).asText() != "B");
        shot(s.host.window());
    }
};

// The program's own application object runs these tests too.
V5_GUI_TEST_MAIN(IgesScreenTest)
#include "IgesScreenTest.moc"
