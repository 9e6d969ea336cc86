// The desktop program's ports, log viewer and dashboard on real widgets, no database.

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "gui/AgentDashboard.h"
#include "gui/Dialogs.h"
#include "gui/ErrorDisplay.h"
#include "gui/LogViewer.h"
#include "gui/QtPorts.h"
#include "operations/ActivityLogFile.h"

using namespace v5;
using test::shot;
using test::whenModal;

// Exercises the Qt implementations of the message dialogs, quick help, progress output, listening
// display and counter labels, along with the log line parser, the log viewer, the error guard and
// the agent dashboard. The dialog ports block in a modal loop until the dialog closes. So each
// test registers a handler with whenModal before the blocking call, and that handler inspects the
// dialog, calls shot on it and then closes it. The optional flag passed to whenModal is checked
// afterwards to prove the dialog really appeared. Data-driven cases pair a _data slot that fills
// QTest columns with a slot that fetches one row per run.
class PortsTest : public QObject {
    Q_OBJECT
private slots:
    // Of the four ways to close the dialog, only the confirm button counts as a yes. Esc, the
    // window's close box and the cancel button all return false.
    void confirmarProcesoAnswers_data() {
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("close box") << "closebox" << false;
        QTest::newRow("cancel button") << "cancel" << false;
        QTest::newRow("confirm button") << "confirm" << true;
    }
    // Each row opens the same dialog and closes it in that row's way. The answer ConfirmarProceso
    // returns must then match the row.
    void confirmarProcesoAnswers() {
        QFETCH(QString, close);
        QFETCH(bool, answer);
        gui::QtMessageDialogs dialogs;
        bool seen = false;
        whenModal<gui::TFormDialogoAviso>(
            [&](gui::TFormDialogoAviso* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("Recordar clave de usuario"));
                // The dialog keeps a fixed size of 555 by 292 whatever the text, so a size change
                // here means the layout moved.
                QCOMPARE(d->size(), QSize(555, 292));
                auto* memo = d->findChild<QTextEdit*>(QStringLiteral("MemoMensaje"));
                // The memo shows a single newline where the caller passed "\r\n", so the port
                // turns each CRLF pair into one line break.
                QCOMPARE(memo->toPlainText(), QStringLiteral("Primera línea\nSegunda línea"));
                QVERIFY(memo->isReadOnly());
                auto* confirm = d->findChild<QPushButton*>(QStringLiteral("BotonAceptar"));
                auto* cancel = d->findChild<QPushButton*>(QStringLiteral("BotonCancelar"));
                QCOMPARE(confirm->text(), QStringLiteral("Recordar"));
                QCOMPARE(cancel->text(), QStringLiteral("NO Recordar"));
                // The text area passes its focus on to the confirm button.
                memo->setFocus();
                QCOMPARE(QApplication::focusWidget(), confirm);
                shot(d);
                // The handler runs inside the modal loop, so it must close the dialog on every
                // path. Otherwise ConfirmarProceso would never return.
                if (close == "esc")
                    QTest::keyClick(d, Qt::Key_Escape);
                else if (close == "closebox")
                    d->close();
                else
                    QTest::mouseClick(close == "cancel" ? cancel : confirm, Qt::LeftButton);
            },
            &seen);
        bool got = dialogs.ConfirmarProceso("Recordar clave de usuario", "Primera línea\r\nSegunda línea",
                                            "NO Recordar", "Recordar");
        // Checking seen proves the dialog was shown at all. Without it, a call that returned false
        // without opening anything would still pass the three refusal rows.
        QVERIFY(seen);
        QCOMPARE(got, answer);
    }

    // An empty cancel text hides the cancel button instead of showing a blank one. Esc still
    // closes the dialog and counts as a refusal.
    void confirmarProcesoWithoutCancelButton() {
        gui::QtMessageDialogs dialogs;
        whenModal<gui::TFormDialogoAviso>([&](gui::TFormDialogoAviso* d) {
            QVERIFY(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar"))->isHidden());
            shot(d);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!dialogs.ConfirmarProceso("Aviso", "Sólo se puede aceptar", "", "Aceptar"));
    }

    // Sixty lines overflow the memo, so its vertical scroll bar has room to move in both
    // directions.
    void theQuestionScrollsOneLinePerNotch() {
        gui::QtMessageDialogs dialogs;
        std::string largo;
        for (int i = 1; i <= 60; ++i) largo += "Línea " + std::to_string(i) + "\r\n";
        int step = 0, afterDown = -1, afterUp = -1;
        whenModal<gui::TFormDialogoAviso>([&](gui::TFormDialogoAviso* d) {
            auto* memo = d->findChild<QTextEdit*>(QStringLiteral("MemoMensaje"));
            auto* bar = memo->verticalScrollBar();
            step = bar->singleStep();
            // An angle delta of 120 is one standard wheel notch, and a negative y delta scrolls
            // down. The event goes to the viewport because that is where QTextEdit receives wheel
            // input.
            auto wheel = [&](int notches) {
                const QPointF at(10, 10);
                QWheelEvent event(at, memo->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(memo->viewport(), &event);
            };
            // Two notches down should leave the bar at 2 * step, and one notch back up at step.
            // This means each notch moves exactly one single step, rather than Qt's default of
            // several lines per notch.
            wheel(-2);  // two notches down
            afterDown = bar->value();
            wheel(1);
            afterUp = bar->value();
            shot(d);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        // The answer is ignored here; only the scroll positions taken inside the handler matter.
        dialogs.ConfirmarProceso("Aviso", largo, "No", "Sí");
        QVERIFY(step > 0);
        QCOMPARE(afterDown, 2 * step);
        QCOMPARE(afterUp, step);
    }

    // The empty-text row checks that the dialog still builds its message from the prefix alone.
    void avisoErrorShowsCaptionAndText_data() {
        QTest::addColumn<QString>("largo");
        QTest::addColumn<bool>("aceptar");
        QTest::newRow("long text, Aceptar") << "No se pudo abrir la base de datos" << true;
        QTest::newRow("empty text, Cancelar") << "" << false;
    }
    void avisoErrorShowsCaptionAndText() {
        QFETCH(QString, largo);
        QFETCH(bool, aceptar);
        gui::QtMessageDialogs dialogs;
        bool seen = false;
        whenModal<gui::TFormDialogoAvisoNew>(
            [&](gui::TFormDialogoAvisoNew* d) {
                // The caption is passed as "Error General" but the title shows it with two leading
                // spaces. The label text gets a "\t\n\t\n" prefix, so an empty message shows just
                // that prefix.
                QCOMPARE(d->windowTitle(), QStringLiteral("  Error General"));
                QCOMPARE(d->MensajeTexto, QStringLiteral("\t\n\t\n") + largo);
                QCOMPARE(d->findChild<QLabel*>(QStringLiteral("MensajeTexto"))->text(), d->MensajeTexto);
                auto* botonAceptar = d->findChild<QPushButton*>(QStringLiteral("BotonAceptar"));
                QCOMPARE(botonAceptar->text(), QStringLiteral("&Aceptar"));
                // Focus starts on Aceptar, so pressing Enter on an untouched dialog accepts it.
                QCOMPARE(QApplication::focusWidget(), botonAceptar);
                shot(d);
                QTest::mouseClick(aceptar ? botonAceptar : d->findChild<QPushButton*>(QStringLiteral("BotonCancelar")),
                                  Qt::LeftButton);
            },
            &seen);
        // AvisoError returns true for Aceptar and false for Cancelar.
        QCOMPARE(dialogs.AvisoError("Error General", largo.toStdString()), aceptar);
        QVERIFY(seen);
    }

    // The help window takes its caption, title, height and styled lines from the QuickHelp value.
    // Each line carries its own colour, weight and underline.
    void quickHelpShowsStyledLines() {
        gui::QtMessageDialogs dialogs;
        ports::QuickHelp help;
        help.windowCaption = "  Configuración";
        help.title = "Ayuda";
        help.height = 400;
        const std::string larga =
            "Una línea larga que no cabe en el ancho de la ventana de ayuda y que se parte en varias líneas para que "
            "se lea entera sin desplazar nada hacia la derecha.";
        // Colours are written as 0xRRGGBB, so 0x0000ff shows as QColor(0, 0, 255). The third line
        // sets only its text and takes the default style. The designated initializers must follow
        // the members' declaration order.
        help.lines = {{.text = "Cabecera:", .colour = 0x000000, .bold = true, .underline = true},
                      {.text = "     una línea en azul", .colour = 0x0000ff},
                      {.text = larga}};
        bool seen = false;
        whenModal<gui::TFormAyudaRapida>(
            [&](gui::TFormAyudaRapida* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("  Configuración"));
                QCOMPARE(d->height(), 400);
                QCOMPARE(d->findChild<QLabel*>(QStringLiteral("PanelTitulo"))->text(), QStringLiteral("Ayuda"));
                auto* texto = d->findChild<QTextEdit*>(QStringLiteral("TextoAyuda"));
                QCOMPARE(texto->toPlainText(),
                         QStringLiteral("Cabecera:\n     una línea en azul\n") + QString::fromStdString(larga));
                // Wrapped at the window's edge: nothing cut off at the right.
                QCOMPARE(texto->lineWrapMode(), QTextEdit::WidgetWidth);
                // A horizontal scroll maximum of 0 means no line is wider than the view.
                QCOMPARE(texto->horizontalScrollBar()->maximum(), 0);
                // Block 2 is the long line. It must lay out over more than one visual line, which
                // proves it wrapped instead of being clipped.
                QVERIFY(texto->document()->findBlockByNumber(2).layout()->lineCount() > 1);
                QTextCursor c(texto->document()->findBlockByNumber(0));
                // A cursor's charFormat reports the character before its position. At the start of
                // a block that is nothing, so stepping one character reads the first letter's
                // format.
                c.movePosition(QTextCursor::NextCharacter);
                QVERIFY(c.charFormat().fontUnderline());
                QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
                QTextCursor azul(texto->document()->findBlockByNumber(1));
                azul.movePosition(QTextCursor::NextCharacter);
                QCOMPARE(azul.charFormat().foreground().color(), QColor(0, 0, 255));
                shot(d);
                QTest::keyClick(d, Qt::Key_Escape);
            },
            &seen);
        dialogs.showQuickHelp(help);
        QVERIFY(seen);
    }

    // The bar gets 200000 positions, with a label change every 1000 and a pump after each step.
    // Fewer than rows / 100 (2000) repaints must reach the widgets.
    void progressRepaintsAreThrottledAndTheLastValuesShow() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* label = new QLabel(&window);
        auto* bar = new QProgressBar(&window);
        column->addWidget(label);
        column->addWidget(bar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        gui::QtProgressOutput progress;
        progress.attach(label, bar);
        // The counter is read before the burst so that any repaints from attach or the first show
        // are not counted.
        const long long before = progress.repaints();
        const int rows = 200000;
        progress.setBarVisible(true);
        progress.setMaximum(rows);
        for (int i = 1; i <= rows; ++i) {
            progress.setPosition(i);
            if (i % 1000 == 0) progress.setLabel("CLIENTES\nRegistro " + std::to_string(i));
            progress.pump();
        }
        QVERIFY2(progress.repaints() - before < rows / 100,
                 qPrintable(QString::number(progress.repaints() - before) + " repaints"));
        // What a burst leaves behind reaches the screen.
        QTRY_COMPARE(bar->value(), rows);
        QCOMPARE(label->text(), QStringLiteral("CLIENTES\nRegistro 200000"));
        QVERIFY(bar->isVisible());
        shot(&window);
        // Hiding the bar is checked after the burst to show visibility is driven by setBarVisible
        // and not by the position.
        progress.setBarVisible(false);
        QVERIFY(!bar->isVisible());
    }

    // The listening display drives a label and a picture together. When listening is on, the text
    // is green and the picture is hidden. When it is off, the text is red and the picture is
    // shown.
    void listeningDisplayGreenAndRed() {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* picture = new QLabel(&window);
        // The picture is given the critical icon so the "off" shot shows what the display reveals.
        picture->setPixmap(window.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
        auto* label = new QLabel(&window);
        row->addWidget(picture);
        row->addWidget(label);
        window.show();
        gui::QtListeningDisplay listening;
        listening.attach(label, picture);
        listening.MostrarEscucha(true);
        QCOMPARE(label->text(), QStringLiteral("¡¡ Escucha ACTIVADA !!"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
        QVERIFY(picture->isHidden());
        shot(&window, QStringLiteral("on"));
        listening.MostrarEscucha(false);
        QCOMPARE(label->text(), QStringLiteral("¡¡ Escucha DESACTIVADA !!"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xff, 0x00, 0x00));
        QVERIFY(!picture->isHidden());
        shot(&window, QStringLiteral("off"));
    }

    // CounterLabels looks up a label on the screen whose object name is "LabelRegAct_" followed by
    // the counter name. The relay forwards each setRegAct to it.
    void counterLabelsShowTheCounts() {
        QWidget screen;
        auto* empresas = new QLabel(&screen);
        empresas->setObjectName(QStringLiteral("LabelRegAct_Empresas"));
        gui::CounterLabels labels(&screen);
        ports::UpdateCountersRelay relay;
        relay.attach(&labels);
        relay.setRegAct("Empresas", 2);
        relay.setRegAct("SinEtiqueta", 5);  // a count no label shows is dropped
        QCOMPARE(empresas->text(), QStringLiteral("2"));
    }

    // An entry has the form "[time]title>description". Inside the title, a doubled ">>" stands for
    // a literal ">", and the first single ">" ends the title. For "[t]a >> b>c > d" the title is
    // "a > b" and the description is "c > d". For "[t]x>>>y" the first pair is literal and the
    // third sign separates, giving "x>" and "y".
    void logLinesParseBack_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("plain") << "[01/02/2025 10:00:00]ARTICULOS>clave duplicada" << true << "01/02/2025 10:00:00"
                               << "ARTICULOS"
                               << "clave duplicada";
        QTest::newRow("doubled sign in title") << "[t]a >> b>c > d" << true << "t"
                                               << "a > b"
                                               << "c > d";
        QTest::newRow("title ending in sign") << "[t]x>>>y" << true << "t"
                                              << "x>"
                                              << "y";
        QTest::newRow("empty description") << "[t]título>" << true << "t"
                                           << "título"
                                           << "";
        QTest::newRow("no separator") << "[t]sin separador" << false << ""
                                      << ""
                                      << "";
        QTest::newRow("not an entry") << "texto suelto" << false << ""
                                      << ""
                                      << "";
    }
    void logLinesParseBack() {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        gui::LogLine parsed;
        // A line without the bracketed time or without a separator is rejected. The remaining
        // columns are fetched only for rows that parse.
        QCOMPARE(gui::parseLogLine(line, parsed), ok);
        if (!ok) return;
        QFETCH(QString, time);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QCOMPARE(parsed.time, time);
        QCOMPARE(parsed.title, title);
        QCOMPARE(parsed.description, description);
    }

    // The viewer is opened on a real activity log in a temporary directory. Its title is the file
    // name without its extension.
    void logViewerFollowsSavesAndPrints() {
        test::TempDir dir;
        operations::ActivityLogFile log(dir / "Vendalta5_Servidor_LOG.txt");
        log.add("CLIENTES > RUTAS", "violación de clave");
        gui::QtMessageDialogs dialogs;
        gui::LogViewer viewer(log.path(), dialogs);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QCOMPARE(viewer.windowTitle(), QStringLiteral("Vendalta5_Servidor_LOG"));
        QCOMPARE(viewer.rowCount(), 1);
        QCOMPARE(viewer.row(0).title, QStringLiteral("CLIENTES > RUTAS"));
        QCOMPARE(viewer.row(0).description, QStringLiteral("violación de clave"));

        log.add("ARTICULOS", "segunda");
        // The viewer picks up lines appended after it opened without being told, so the check
        // waits for the second row.
        QTRY_COMPARE(viewer.rowCount(), 2);
        QCOMPARE(viewer.row(1).title, QStringLiteral("ARTICULOS"));
        shot(&viewer);

        const QString copy = QString::fromStdString((dir / "copia.txt").string());
        QVERIFY(viewer.saveCopy(copy));
        // The saved copy must match the log file's contents exactly.
        QCOMPARE(test::readFile(dir / "copia.txt"), test::readFile(log.path()));

        // Through the buttons: the save dialog, then the print dialog (cancelled).
        bool saved = false;
        // The save button opens a file dialog. The handler picks a path in the temporary directory
        // and accepts, so the button's copy lands there.
        whenModal<QFileDialog>(
            [&](QFileDialog* d) {
                d->selectFile(QString::fromStdString((dir / "desde-dialogo.txt").string()));
                static_cast<QDialog*>(d)->accept();
            },
            &saved);
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("BotonGuardar")), Qt::LeftButton);
        QVERIFY(saved);
        QCOMPARE(test::readFile(dir / "desde-dialogo.txt"), test::readFile(log.path()));
        bool printDialog = false;
        QString printTitle;
        whenModal<QPrintDialog>(
            [&](QPrintDialog* d) {
                shot(d, QStringLiteral("print"));
                printTitle = d->windowTitle();
                d->reject();
            },
            &printDialog);
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("BotonImprimir")), Qt::LeftButton);
        QVERIFY(printDialog);
        QCOMPARE(printTitle, QStringLiteral("Imprimir"));  // Qt's own dialog, in Spanish

        // printTo works on any QPrinter. Sending it to a PDF file lets the test confirm output was
        // produced by checking for the "%PDF" header.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(QString::fromStdString((dir / "log.pdf").string()));
        viewer.printTo(pdf);
        QVERIFY(test::readFile(dir / "log.pdf").starts_with("%PDF"));

        // A new run empties the file: the viewer starts over.
        log.clear();
        // After the file is emptied and refilled, the viewer drops its old rows instead of
        // appending to them, so the count falls back to 1.
        log.add("NUEVA", "ejecución");
        QTRY_COMPARE(viewer.rowCount(), 1);
        QCOMPARE(viewer.row(0).title, QStringLiteral("NUEVA"));
        // The table has no edit triggers, so the log can be viewed but not changed from the grid.
        QVERIFY(viewer.findChild<QTableWidget*>(QStringLiteral("ListaLog"))->editTriggers() ==
                QAbstractItemView::NoEditTriggers);
    }

    // An exception thrown from a timer callback reaches the application's error hook with its
    // what() text. A second timer then proves the event loop kept running.
    void anErrorEscapingAHandlerIsReportedAndTheLoopGoesOn() {
        auto* app = static_cast<gui::GuiApplication*>(qApp);
        QStringList reported;
        app->setOnError([&](const std::string& message) { reported << QString::fromStdString(message); });
        QTimer::singleShot(0, [] { throw std::runtime_error("fallo en un manejador"); });
        QTRY_COMPARE(reported, QStringList{QStringLiteral("fallo en un manejador")});
        bool later = false;
        QTimer::singleShot(0, [&] { later = true; });
        QTRY_VERIFY(later);
        // The hook is cleared because its lambda captures the local list, which is gone once this
        // test returns.
        app->setOnError({});

        // What the window's handlers catch themselves: logged and shown.
        test::TempDir dir;
        operations::ActivityLogFile log(dir / "Vendalta5_Servidor_LOG.txt");
        gui::QtMessageDialogs dialogs;
        QString shown;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            box->accept();
        });
        // guarded returns false when the callable throws. It shows the exception text in a message
        // box and adds one log entry whose title ends in "   Error General: " and whose
        // description is that text.
        QVERIFY(!gui::guarded(log, dialogs, [] { throw std::runtime_error("sin conexión"); }));
        QCOMPARE(shown, QStringLiteral("sin conexión"));
        QCOMPARE(log.entries().size(), std::size_t(1));
        QVERIFY(log.entries()[0].title.ends_with("   Error General: "));
        QCOMPARE(log.entries()[0].description, std::string("sin conexión"));
    }

    // There are three agents: one polled with pending work, one that failed to open its database
    // and was never polled, and one polled with nothing pending.
    void dashboardShowsTheFigures() {
        requests::AgentStatus parado;
        parado.code = "001";
        parado.name = "Ana";
        parado.database = "/datos/001/BDVendalta_PC.FDB";
        parado.lastPoll = "15/12/2026 10:00:05";
        // Request kinds with a zero count are left out of the pending column, so these three
        // entries show as "E AR 1, R PE 2". An agent with no requests at all shows "0".
        parado.pendingRequests = {{"E AR", 1}, {"E CL", 0}, {"R PE", 2}};
        parado.pendingOrders = 3;
        parado.lastAnswered = "E MA 7 15/12/2026 09:59:58";
        requests::AgentStatus roto;
        roto.code = "002";
        roto.database = "/datos/002/BDVendalta_PC.FDB";
        roto.lastError =
            "15/12/2026 10:00:05 no se puede abrir la base de datos /datos/002/BDVendalta_PC.FDB: "
            "el fichero no existe o el servidor no tiene permiso para abrirlo";
        requests::AgentStatus bien;
        bien.code = "003";
        bien.lastPoll = "15/12/2026 10:00:05";
        gui::AgentDashboard dashboard;
        dashboard.resize(1000, 200);
        // mostrar fills one row per status in the given order, so the row indices below follow the
        // list.
        dashboard.mostrar({parado, roto, bien});
        dashboard.show();
        QCOMPARE(dashboard.rowCount(), 3);
        using C = gui::AgentDashboard;
        QCOMPARE(dashboard.texto(0, C::Nombre), QStringLiteral("Ana"));
        QCOMPARE(dashboard.texto(0, C::UltimaConsulta), QStringLiteral("15/12/2026 10:00:05"));
        QCOMPARE(dashboard.texto(0, C::PeticionesPendientes), QStringLiteral("E AR 1, R PE 2"));
        QCOMPARE(dashboard.texto(0, C::PedidosPendientes), QStringLiteral("3"));
        QCOMPARE(dashboard.texto(0, C::UltimaAtendida), QStringLiteral("E MA 7 15/12/2026 09:59:58"));
        // The first cell's background marks each row's state: colorPendiente for pending work,
        // colorError for a failure, and no brush for an idle agent.
        QCOMPARE(dashboard.item(0, 0)->background().color(), C::colorPendiente);
        QCOMPARE(dashboard.texto(1, C::UltimoError), QString::fromStdString(roto.lastError));
        QCOMPARE(dashboard.item(1, 0)->background().color(), C::colorError);
        // Not polled yet: nothing known of the tablet.
        for (C::Column c :
             {C::UltimaConsulta, C::PeticionesPendientes, C::PedidosPendientes, C::ClientesNuevos, C::UltimaAtendida})
            QCOMPARE(dashboard.texto(1, c), QStringLiteral("—"));
        // The error reads without scrolling: beside the name, wrapped, the whole text and the
        // database in the tooltip.
        QVERIFY(dashboard.columnViewportPosition(C::UltimoError) + dashboard.columnWidth(C::UltimoError) <=
                dashboard.viewport()->width());
        // The wrapped error makes its row taller than the row of the agent without an error.
        QVERIFY(dashboard.rowHeight(1) > dashboard.rowHeight(2));
        QVERIFY(dashboard.item(1, C::UltimoError)->toolTip().contains(QString::fromStdString(roto.lastError)));
        QVERIFY(dashboard.item(1, C::UltimoError)->toolTip().contains(QStringLiteral("/datos/002/BDVendalta_PC.FDB")));
        QCOMPARE(dashboard.texto(2, C::PeticionesPendientes), QStringLiteral("0"));
        QCOMPARE(dashboard.item(2, 0)->background().style(), Qt::NoBrush);
        shot(&dashboard);
    }
};

// The GuiApplication is built before any test runs, so the cast of qApp in the error test finds
// it. qExec then runs the private slots one after another.
int main(int argc, char** argv) {
    gui::GuiApplication app(argc, argv);
    PortsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PortsTest.moc"
