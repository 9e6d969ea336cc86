// The sign-in window on real widgets against the installed stand-in administration
// database and ERP (scripts/erp-standin).

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "gui/Dialogs.h"
#include "gui/QtPorts.h"
#include "gui/SignInDialog.h"
#include "operations/ActivityLogFile.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

using namespace v5;
using test::shot;
using test::whenModal;

namespace {

const QString kBaseDemo = QStringLiteral("Distribuciones Peñalara");

// One sign-in window over a program folder of its own.
struct Login {
    test::ProgramHome home;
    session::Settings settings{home / "conf_Tablet.ini", home.protection()};
    operations::ActivityLogFile log{home / "Vendalta5_Servidor_LOG.txt"};
    gui::QtMessageDialogs dialogs;
    session::TDatosSesion datos{log, dialogs};
    // Held by pointer so it can be made in the constructor body, after any stored connection has
    // been written to the settings the window is given.
    std::unique_ptr<gui::TFormLogin> window;

    // When stored is given, it is written before the window exists, so the window starts from it.
    // capsLock is handed unchanged to the window's probe for the whole test: false unless a test
    // asks otherwise.
    explicit Login(const std::optional<session::ConnectionSettings>& stored = std::nullopt,
                   std::optional<bool> capsLock = false) {
        if (stored) settings.writeConnection(*stored);
        window = std::make_unique<gui::TFormLogin>(settings, datos, dialogs, log);
        // The probe replaces the real keyboard state, so the indicator's first state does not
        // depend on the machine running the test. The lambda holds its own copy of capsLock and
        // returns that same value on every call.
        window->setCapsLockProbe([capsLock] { return capsLock; });
        window->show();
        // Activating the window and waiting for it lets the focus checks and key clicks reach it.
        // The wait's result is discarded, so a slow platform only shows up in the checks that
        // follow.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }

    // Looks a child up by object name and type. It returns null when no child matches both.
    template <class T>
    T* get(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* maquina() const { return get<QLineEdit>("kvDBEditMaquinaCentral"); }
    QLineEdit* clave() const { return get<QLineEdit>("kvDBEditClave"); }
    QComboBox* lista() const { return get<QComboBox>("kvDBLookupComboBaseDeDatos"); }
    // Every entry's text in the combo's own order. An empty combo gives an empty list.
    QStringList nombres() const {
        QStringList out;
        for (int i = 0; i < lista()->count(); ++i) out << lista()->itemText(i);
        return out;
    }
    // Types the password and moves on to the database list, as an operator does.
    void entrarEnLista(const std::string& password) {
        // Tab from the password field is what moves focus into the database list, and entering the
        // list is what fills it. An empty password types nothing but still tabs.
        clave()->setFocus();
        QTest::keyClicks(clave(), QString::fromStdString(password));
        QTest::keyClick(clave(), Qt::Key_Tab);
    }
};

// With conClave the password is stored and flagged to be remembered. Without it, RecordarClave and
// UltimaClave keep their defaults, so the operator has to type the password.
session::ConnectionSettings recordada(const QString& base, bool conClave) {
    session::ConnectionSettings c;
    c.UltimaBaseDatos = base.toStdString();
    if (conClave) {
        c.RecordarClave = 1;
        c.UltimaClave = test::sysdbaPassword();
    }
    return c;
}

}  // namespace

class SignInTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsTheDefaults() {
        // No connection is written, so every field shows what a fresh program folder gives.
        Login login;
        QCOMPARE(login.window->windowTitle(), QStringLiteral("  Control de Acceso"));
        QCOMPARE(login.get<QLabel>("fcLabelTitulo")->text(), QStringLiteral("Vendalta5 Server   v." V5_VERSION));
        QCOMPARE(login.maquina()->text(), QStringLiteral("localHost (Mi PC)"));
        QCOMPARE(login.get<QLineEdit>("kvDBEditUnidad")->text(), QStringLiteral("C"));
        QCOMPARE(login.get<QLineEdit>("kvDBEditUsuario")->text(), QStringLiteral("SYSDBA"));
        QVERIFY(login.get<QLineEdit>("kvDBEditUsuario")->isReadOnly());
        QCOMPARE(login.clave()->text(), QString());
        QCOMPARE(login.clave()->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), login.clave());
        QVERIFY(login.get<QComboBox>("ComboBoxEmpresa")->isHidden());
        QVERIFY(login.window->windowFlags() & Qt::WindowStaysOnTopHint);
        shot(login.window.get());
    }

    // The stored server name gets " (Mi PC)" appended when it is localhost in any letter case and
    // does not already carry it. Any other name is shown as stored: "LOCALHOST" shows as
    // "LOCALHOST (Mi PC)", and "PCSERVER" stays "PCSERVER".
    void serverDisplayRule_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("this PC") << "localHost"
                                 << "localHost (Mi PC)";
        QTest::newRow("this PC in capitals") << "LOCALHOST"
                                             << "LOCALHOST (Mi PC)";
        QTest::newRow("the default") << "localHost (Mi PC)"
                                     << "localHost (Mi PC)";
        QTest::newRow("another PC") << "PCSERVER"
                                    << "PCSERVER";
    }
    void serverDisplayRule() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        session::ConnectionSettings c;
        c.UltimoServidor = stored.toStdString();
        Login login(c);
        QCOMPARE(login.maquina()->text(), shown);
        shot(login.window.get());
    }

    void theDatabaseListIsFilledOnEnteringIt() {
        // Remembered and still allowed: shown at once, and leaving the list opens the ERP.
        Login login(recordada(kBaseDemo, false));
        // The list stays empty until it is entered, even with a database remembered.
        QCOMPARE(login.lista()->count(), 0);
        login.entrarEnLista(test::sysdbaPassword());
        QCOMPARE(QApplication::focusWidget(), login.lista());
        QVERIFY(login.nombres().contains(kBaseDemo));
        QCOMPARE(login.lista()->currentText(), kBaseDemo);
        QVERIFY(!login.lista()->view()->isVisible());
        // The typed password is in the session as soon as the list is entered, while the server
        // connection waits until the list is left.
        QCOMPARE(login.datos.sesion.PasswordSYSDBA, test::sysdbaPassword());
        QVERIFY(!login.datos.servidorConectado());
        shot(login.window.get(), QStringLiteral("entered"));
        QTest::keyClick(login.lista(), Qt::Key_Return);  // Enter moves on: the list is left
        QVERIFY(QApplication::focusWidget() != login.lista());
        QVERIFY(login.datos.servidorConectado());
        QCOMPARE(login.datos.sesion.IdEmpresaSesion, 1);
        QCOMPARE(login.window->conexion().UltimaEmpresa, 1);
        QCOMPARE(login.get<QComboBox>("ComboBoxEmpresa")->currentText(), kBaseDemo);  // the company's name
    }

    void aDatabaseNoLongerAllowedDropsTheListDown() {
        // A remembered database that is not in the list leaves no entry current (index -1) and
        // drops the popup down so the operator picks one. QTRY_VERIFY allows for the popup opening
        // after the key event. hidePopup closes it before the test ends.
        Login login(recordada(QStringLiteral("Base que ya no existe"), false));
        login.entrarEnLista(test::sysdbaPassword());
        QVERIFY(login.nombres().contains(kBaseDemo));
        QCOMPARE(login.lista()->currentIndex(), -1);
        QTRY_VERIFY(login.lista()->view()->isVisible());
        shot(login.window.get());
        login.lista()->hidePopup();
    }

    void nothingHappensUntilEveryFieldIsFilled() {
        Login login;
        // With an empty password, entering the list fills nothing, opens no box and writes nothing
        // to the activity log.
        login.entrarEnLista("");
        shot(login.window.get());
        QCOMPARE(login.lista()->count(), 0);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(login.log.entries().empty());
    }

    void aPasswordLeftInTheFileWithoutRememberIsNotUsed() {
        // Built by hand from a file written directly: RecordarClave=0 with a password left under
        // UltimaClave. The window has to show no password, and its connection has to carry none.
        test::ProgramHome home;
        test::writeFile(home / "conf_Tablet.ini",
                        "[CONEXION]\r\nRecordarClave=0\r\nUltimaClave=" + test::sysdbaPassword() + "\r\n");
        session::Settings settings(home / "conf_Tablet.ini", home.protection());
        operations::ActivityLogFile log(home / "Vendalta5_Servidor_LOG.txt");
        gui::QtMessageDialogs dialogs;
        session::TDatosSesion datos(log, dialogs);
        gui::TFormLogin window(settings, datos, dialogs, log);
        window.show();
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("kvDBEditClave"))->text(), QString());
        QCOMPARE(window.conexion().UltimaClave, std::string());
        // The list's enter handler is called directly, without tabbing from the empty field, to
        // show that the left-over password does not fill the list either.
        window.kvDBLookupComboBaseDeDatosEnter();
        QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("kvDBLookupComboBaseDeDatos"))->count(), 0);
        shot(&window);
    }

    void aWrongPasswordIsReportedAndTheWindowStays() {
        Login login;
        QStringList shown;
        // Records each box's text and takes a numbered shot of it before accepting it.
        auto answer = [&](QMessageBox* box) {
            shown << box->text();
            shot(box, QString::number(shown.size()));
            box->accept();
        };
        // The administration database's own error, then the window's.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            answer(box);
            whenModal<QMessageBox>(answer);
        });
        login.entrarEnLista("no-es-la-clave");
        // QTRY_COMPARE waits, since the boxes may still be coming after keyClicks returns.
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown[1], QString::fromUtf8(session::kErrorConexionAdministrador));
        QCOMPARE(login.lista()->count(), 0);
        QVERIFY(login.window->isVisible());
        // No box text may contain the password that was typed.
        QVERIFY(!shown.join(' ').contains(QStringLiteral("no-es-la-clave")));
    }

    void acceptingStraightAwayWithARememberedPasswordSignsIn() {
        // The password comes from the remembered settings, so Accept alone signs in.
        Login login(recordada(kBaseDemo, true));
        QCOMPARE(login.clave()->text(), QString::fromStdString(test::sysdbaPassword()));
        QSignalSpy accepted(login.window.get(), &QDialog::accepted);
        shot(login.window.get());
        QTest::mouseClick(login.get<QPushButton>("BitBtnAceptar"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(login.datos.servidorConectado());
        QCOMPARE(login.window->conexion().UltimaBaseDatos, kBaseDemo.toStdString());
        // The field shows "localHost (Mi PC)", but the session stores "localHost" without the
        // suffix.
        QCOMPARE(login.datos.sesion.UltimoServidor, std::string("localHost"));
    }

    void rememberButtonWithAnEmptyPasswordDoesNothing() {
        Login login;
        shot(login.window.get());
        QTest::mouseClick(login.get<QPushButton>("kvBotonClave"), Qt::LeftButton);
        // The short wait gives any dialog queued by the click time to show before the check.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(login.window->conexion().RecordarClave, 0);
    }

    void rememberButtonAsksAndTells_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("told");
        QTest::newRow("Recordar") << true << "Recordar Clave Activada";
        QTest::newRow("NO Recordar") << false << "Recordar Clave Desactivada";
    }
    void rememberButtonAsksAndTells() {
        QFETCH(bool, confirm);
        QFETCH(QString, told);
        Login login;
        // One character is typed, since an empty password makes the button do nothing.
        QTest::keyClicks(login.clave(), QStringLiteral("x"));
        QString question, message;
        // The handler checks the question dialog's texts, then arms the QMessageBox handler before
        // clicking, because the box telling the result opens from within that click.
        whenModal<gui::TFormDialogoAviso>([&](gui::TFormDialogoAviso* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Recordar clave de usuario"));
            question = d->findChild<QTextEdit*>(QStringLiteral("MemoMensaje"))->toPlainText();
            QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("BotonAceptar"))->text(), QStringLiteral("Recordar"));
            QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar"))->text(),
                     QStringLiteral("NO Recordar"));
            shot(d, QStringLiteral("question"));
            whenModal<QMessageBox>([&](QMessageBox* box) {
                message = box->text();
                box->accept();
            });
            QTest::mouseClick(
                d->findChild<QPushButton*>(confirm ? QStringLiteral("BotonAceptar") : QStringLiteral("BotonCancelar")),
                Qt::LeftButton);
        });
        QTest::mouseClick(login.get<QPushButton>("kvBotonClave"), Qt::LeftButton);
        // The question reports the option as Desactivada because a fresh folder starts with
        // RecordarClave at 0.
        QCOMPARE(question,
                 QStringLiteral("Use esta opción para no tener que teclear\nsu clave de usuario para entrar a "
                                "Kelmora5 SQL\n\nActualmente esta opción está Desactivada\n"));
        QCOMPARE(message, told);
        QCOMPARE(login.window->conexion().RecordarClave, confirm ? 1 : 0);
    }

    void capsLockIndicatorFollowsTheKeyboard() {
        // The probe reports caps lock on, so the indicator shows from the start.
        Login login(std::nullopt, true);
        auto* indicator = login.get<QLabel>("LabelCapsLock");
        QCOMPARE(indicator->text(), QStringLiteral("Mayúsculas ACTIVADA"));
        QVERIFY(indicator->isVisible());
        shot(login.window.get(), QStringLiteral("on"));
        // Pressing Caps Lock hides the indicator and types nothing into the field.
        QTest::keyClick(login.clave(), Qt::Key_CapsLock);
        QVERIFY(!indicator->isVisible());
        QCOMPARE(login.clave()->text(), QString());  // the key press is the window's
        // Beyond the Caps Lock key, the indicator also follows the letters typed: a capital
        // without shift shows it, and a small letter hides it again.
        QTest::keyClick(login.clave(), 'A');         // a capital without shift: caps lock is on
        QVERIFY(indicator->isVisible());
        QTest::keyClick(login.clave(), 'a');
        QVERIFY(!indicator->isVisible());
    }

    void helpButtonShowsTheAccessHelp() {
        Login login;
        bool seen = false;
        // Armed before the click. The handler checks the help dialog and closes it with its own
        // button, and seen is set once it has run.
        whenModal<gui::TFormAyudaRapida>(
            [&](gui::TFormAyudaRapida* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("  Control de Acceso"));
                QCOMPARE(d->findChild<QLabel*>(QStringLiteral("PanelTitulo"))->text(),
                         QStringLiteral("Ayuda Control de Acceso"));
                QCOMPARE(d->height(), 580);
                const QString text = d->findChild<QTextEdit*>(QStringLiteral("TextoAyuda"))->toPlainText();
                QVERIFY(text.startsWith(QStringLiteral("Máquina Central:\n     Se indicará el nombre del equipo")));
                QVERIFY(text.contains(QStringLiteral("Unidad:\n")));
                QVERIFY(text.contains(QStringLiteral("           Ejemplo:  [C]\n\nUsuario:")));
                QVERIFY(text.contains(QStringLiteral("    -----    ")));
                QVERIFY(text.contains(QStringLiteral("     se Sincronizarán los datos con la Tableta.")));
                shot(d);
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonCerrar")), Qt::LeftButton);
            },
            &seen);
        // The tooltip is checked before the click opens the help.
        QCOMPARE(login.get<QPushButton>("kvBoton1")->toolTip(), QStringLiteral("Ayuda sobre la Dirección"));
        QTest::mouseClick(login.get<QPushButton>("kvBoton1"), Qt::LeftButton);
        QVERIFY(seen);
    }

    void escCancels() {
        Login login;
        // Escape rejects the dialog exactly once.
        QSignalSpy rejected(login.window.get(), &QDialog::rejected);
        shot(login.window.get());
        QTest::keyClick(login.window.get(), Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
    }
};

V5_GUI_TEST_MAIN(SignInTest)
#include "SignInTest.moc"
