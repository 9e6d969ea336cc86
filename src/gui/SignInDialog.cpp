/*
 * Implements the sign-in dialog and three free helpers: reading caps lock from the kernel's LED
 * files, showing the server name, and building the help text. The constructor lays out the fields.
 * The first show fills them from the saved connection settings, and from then on every edit is
 * copied at once into `conexion_`, which `SignIn` works from. Focus entering the database combo
 * asks `SignIn` for the database list (`listaAbierta_`), and focus leaving it opens the ERP for
 * the chosen name (`erpAbiertaPara_`). `accept()` replays both steps when the operator skipped
 * them. The event filter drives those focus steps, turns Enter in the combos into a focus move,
 * and keeps the caps-lock warning in step with key presses.
 */
#include "gui/SignInDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gui/ErrorDisplay.h"
#include "gui/Version.h"
#include "session/TextCase.h"

namespace v5::gui {

namespace fs = std::filesystem;

// Scans the LED class directory for entries whose name ends in "::capslock" and reads their
// brightness: any lit LED gives true, readable but unlit ones give false, and none readable gives
// nothing.
std::optional<bool> capsLockLed() {
    std::error_code ec;
    std::optional<bool> state;
    // The error_code overload throws nothing: a missing directory leaves the loop with no entries
    // and the result empty.
    for (const auto& entry : fs::directory_iterator("/sys/class/leds", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("::capslock")) continue;
        std::ifstream in(entry.path() / "brightness");
        int brightness = 0;
        if (!(in >> brightness)) continue;
        // `value_or(false)` turns the first readable LED into a value, and later ones can only
        // raise it. For example, LEDs at 0 and then 1 give true.
        state = state.value_or(false) || brightness > 0;
    }
    return state;
}

std::string maquinaCentralMostrada(const std::string& UltimoServidor) {
    // The comparison goes through `upperCase`, so "localhost" and "LocalHost" get the suffix too,
    // while the returned text keeps its own spelling.
    if (session::upperCase(UltimoServidor) == "LOCALHOST") return UltimoServidor + " (Mi PC)";
    return UltimoServidor;
}

ports::QuickHelp ayudaControlAcceso() {
    struct Bloque {
        const char* titulo;
        std::vector<const char*> lineas;
    };
    static const Bloque bloques[] = {
        {"Máquina Central:",
         {"     Se indicará el nombre del equipo o la dirección IP donde se encuentra instalado el",
          "     programa Administrador de Kelmora5 SQL", "           Ejemplo:  [PCSERVER]    -----    [192.168.1.10]"}},
        {"Unidad:",
         {"     Se indicará la Unidad del disco duro donde se encuentre instalado el Administrador de",
          "     Kelmora5 SQL.", "           Ejemplo:  [C]"}},
        {"Usuario:",
         {"     Se identificará el nombre del Usuario que desea abrir Sesión en el programa Vendalta5",
          "     Server."}},
        {"Clave:", {"     Se identificará el usuario con la clave individual y privada que tiene cada usuario."}},
        {"Base de Datos:",
         {"     Se seleccionará la base de datos a la cual se desea tener acceso, de esta base de datos",
          "     se Sincronizarán los datos con la Tableta."}},
    };
    ports::QuickHelp help;
    help.windowCaption = "  Control de Acceso";
    help.title = "Ayuda Control de Acceso";
    help.height = 580;
    // Each block becomes a bold underlined heading, its plain lines, then one empty line as a gap.
    // With 11 plain lines over the five blocks, that is 5 + 11 + 5 = 21 lines.
    for (const auto& b : bloques) {
        help.lines.push_back({.text = b.titulo, .colour = 0x000000, .bold = true, .underline = true});
        for (const char* l : b.lineas) help.lines.push_back({.text = l});
        help.lines.push_back({.text = ""});
    }
    return help;
}

namespace {

// `fromStdString` and `toStdString` treat the std::string as UTF-8 in both directions.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string s(const QString& text) {
    return text.toStdString();
}

// The captions are UTF-8 literals because several hold accented letters.
QLabel* caption(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}

// Entering and leaving the list are the operator's moves, not window activation or the
// list's own popup.
bool movidoPorOperador(const QFocusEvent* event) {
    // Any other reason, such as Tab, a click or `focusNextChild`, counts as the operator's move.
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}  // namespace

TFormLogin::TFormLogin(const session::Settings& settings, session::TDatosSesion& datos, ports::MessageDialogs& dialogs,
                       ports::ActivityLog& log, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), settings_(settings), datos_(datos), dialogs_(dialogs),
      log_(log), signIn_(datos, dialogs) {
    setObjectName(QStringLiteral("TFormLogin"));
    setWindowTitle(QStringLiteral("  Control de Acceso"));
    auto* layout = new QVBoxLayout(this);

    fcLabelTitulo = new QLabel(q(tituloVersion()), this);
    fcLabelTitulo->setObjectName(QStringLiteral("fcLabelTitulo"));
    fcLabelTitulo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #1f3c88;"));
    layout->addWidget(fcLabelTitulo);
    auto* cabecera = caption("Control de Acceso al Administrador Vendalta5", this);
    cabecera->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(cabecera);

    // Where the administration database is.
    auto* ubicacion = new QGroupBox(QStringLiteral("Ubicación B. Datos Central [de Kelmora5 SQL]"), this);
    auto* u = new QGridLayout(ubicacion);
    kvDBEditMaquinaCentral = new QLineEdit(ubicacion);
    kvDBEditMaquinaCentral->setObjectName(QStringLiteral("kvDBEditMaquinaCentral"));
    // Server and password both stop at 25 characters.
    kvDBEditMaquinaCentral->setMaxLength(25);
    kvDBEditUnidad = new QLineEdit(ubicacion);
    kvDBEditUnidad->setObjectName(QStringLiteral("kvDBEditUnidad"));
    kvDBEditUnidad->setAlignment(Qt::AlignCenter);
    kvDBEditUnidad->setMaximumWidth(60);
    kvBoton1 = new QPushButton(QStringLiteral("?"), ubicacion);
    kvBoton1->setObjectName(QStringLiteral("kvBoton1"));
    kvBoton1->setToolTip(QStringLiteral("Ayuda sobre la Dirección"));
    kvBoton1->setFixedWidth(28);
    kvBoton1->setStyleSheet(QStringLiteral("font-weight: bold; color: #1f3c88;"));
    u->addWidget(caption("Máquina Central", ubicacion), 0, 0);
    u->addWidget(kvDBEditMaquinaCentral, 0, 1);
    u->addWidget(caption("(Servidor de Kelmora5 SQL)", ubicacion), 0, 2);
    u->addWidget(kvBoton1, 0, 3);
    u->addWidget(caption("Ejemplo:  PCSERVER", ubicacion), 1, 1);
    u->addWidget(caption("Unidad", ubicacion), 2, 0);
    u->addWidget(kvDBEditUnidad, 2, 1, Qt::AlignLeft);
    layout->addWidget(ubicacion);

    // Who signs in and into which database.
    auto* acceso = new QGroupBox(QStringLiteral("Acceso"), this);
    auto* a = new QGridLayout(acceso);
    kvDBEditUsuario = new QLineEdit(acceso);
    kvDBEditUsuario->setObjectName(QStringLiteral("kvDBEditUsuario"));
    // Read-only because `mostrarValores` always ends by writing "SYSDBA" into it.
    kvDBEditUsuario->setReadOnly(true);
    kvBotonClave = new QPushButton(QStringLiteral("Clave"), acceso);
    kvBotonClave->setObjectName(QStringLiteral("kvBotonClave"));
    kvBotonClave->setToolTip(QStringLiteral("Recordar clave de acceso"));
    // NoFocus keeps Tab from stopping on the button, so it does not break the field order below.
    kvBotonClave->setFocusPolicy(Qt::NoFocus);
    kvDBEditClave = new QLineEdit(acceso);
    kvDBEditClave->setObjectName(QStringLiteral("kvDBEditClave"));
    kvDBEditClave->setEchoMode(QLineEdit::Password);
    kvDBEditClave->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    kvDBEditClave->setMaxLength(25);
    ImageCapsLock = new QLabel(acceso);
    ImageCapsLock->setObjectName(QStringLiteral("ImageCapsLock"));
    ImageCapsLock->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    LabelCapsLock = caption("Mayúsculas ACTIVADA", acceso);
    LabelCapsLock->setObjectName(QStringLiteral("LabelCapsLock"));
    LabelCapsLock->setStyleSheet(QStringLiteral("color: #ff0000; font-weight: bold;"));
    kvDBLookupComboBaseDeDatos = new QComboBox(acceso);
    kvDBLookupComboBaseDeDatos->setObjectName(QStringLiteral("kvDBLookupComboBaseDeDatos"));
    kvDBLookupComboBaseDeDatos->setMinimumWidth(280);
    kvDBLookupComboBaseDeDatos->view()->setCursor(Qt::PointingHandCursor);
    ComboBoxEmpresa = new QComboBox(acceso);
    ComboBoxEmpresa->setObjectName(QStringLiteral("ComboBoxEmpresa"));
    auto* labelEmpresa = caption("Empresa", acceso);
    a->addWidget(caption("Usuario", acceso), 0, 0);
    a->addWidget(kvDBEditUsuario, 0, 1);
    a->addWidget(kvBotonClave, 1, 0);
    a->addWidget(kvDBEditClave, 1, 1);
    auto* mayus = new QHBoxLayout;
    mayus->addWidget(ImageCapsLock);
    mayus->addWidget(LabelCapsLock);
    mayus->addStretch();
    a->addLayout(mayus, 1, 2);
    a->addWidget(caption("Base de Datos", acceso), 2, 0);
    a->addWidget(kvDBLookupComboBaseDeDatos, 2, 1, 1, 2);
    a->addWidget(labelEmpresa, 3, 0);
    a->addWidget(ComboBoxEmpresa, 3, 1, 1, 2);
    // Both stay hidden, yet leaving the list still fills `ComboBoxEmpresa` with the opened ERP's
    // company.
    labelEmpresa->hide();
    ComboBoxEmpresa->hide();
    layout->addWidget(acceso);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BitBtnAceptar = new QPushButton(QStringLiteral("  &Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtnSalir = new QPushButton(QStringLiteral("  &Salir"), this);
    BitBtnSalir->setObjectName(QStringLiteral("BitBtnSalir"));
    BitBtnSalir->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // With autoDefault off, neither button becomes the default when it takes focus.
    BitBtnAceptar->setAutoDefault(false);
    BitBtnSalir->setAutoDefault(false);
    botones->addWidget(BitBtnAceptar);
    botones->addWidget(BitBtnSalir);
    layout->addLayout(botones);

    // The Tab chain runs server, drive, user, password, database list, Aceptar, Salir; the hidden
    // company combo is left out.
    setTabOrder(kvDBEditMaquinaCentral, kvDBEditUnidad);
    setTabOrder(kvDBEditUnidad, kvDBEditUsuario);
    setTabOrder(kvDBEditUsuario, kvDBEditClave);
    setTabOrder(kvDBEditClave, kvDBLookupComboBaseDeDatos);
    setTabOrder(kvDBLookupComboBaseDeDatos, BitBtnAceptar);
    setTabOrder(BitBtnAceptar, BitBtnSalir);

    // Each field writes its value at every change.
    connect(kvDBEditMaquinaCentral, &QLineEdit::textChanged, this, [this](const QString& t) {
        // The server also goes into the session data that `signIn_` shares, so it is current there
        // as soon as it is typed.
        conexion_.UltimoServidor = s(t);
        datos_.sesion.UltimoServidor = s(t);
    });
    connect(kvDBEditUnidad, &QLineEdit::textChanged, this, [this](const QString& t) { conexion_.UltimaUnidad = s(t); });
    connect(kvDBEditUsuario, &QLineEdit::textChanged, this,
            [this](const QString& t) { conexion_.UltimoUsuario = s(t); });
    connect(kvDBEditClave, &QLineEdit::textChanged, this, [this](const QString& t) { conexion_.UltimaClave = s(t); });
    connect(kvBotonClave, &QPushButton::clicked, this, [this] { kvBotonClaveClick(); });
    connect(kvBoton1, &QPushButton::clicked, this, [this] { kvBoton1Click(); });
    // Goes through the overridden `accept`, which may open the ERP first or refuse to close.
    connect(BitBtnAceptar, &QPushButton::clicked, this, &TFormLogin::accept);
    connect(BitBtnSalir, &QPushButton::clicked, this, &TFormLogin::reject);

    // Every field and button is watched, so a caps-lock press is seen wherever focus is. Focus
    // events act only for the database combo.
    for (QWidget* w :
         std::initializer_list<QWidget*>{kvDBEditMaquinaCentral, kvDBEditUnidad, kvDBEditUsuario, kvDBEditClave,
                                         kvDBLookupComboBaseDeDatos, ComboBoxEmpresa, BitBtnAceptar, BitBtnSalir})
        w->installEventFilter(this);
}

// Runs after construction, so a probe set with `setCapsLockProbe` is the one used. The guard keeps
// a later hide and show from overwriting what was typed.
void TFormLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    mostrarValores();
}

void TFormLogin::mostrarValores() {
    // If the lambda does not finish, `conexion_` keeps what it held before.
    guarded(log_, dialogs_, [this] { conexion_ = settings_.readConnection(); });
    // The reads below come from this snapshot, untouched by the textChanged handlers that each
    // `setText` fires into `conexion_`.
    const session::ConnectionSettings leidos = conexion_;
    kvDBEditMaquinaCentral->setText(q(maquinaCentralMostrada(leidos.UltimoServidor)));
    kvDBEditUnidad->setText(q(leidos.UltimaUnidad));
    kvDBEditUsuario->setText(q(leidos.UltimoUsuario));
    // The saved password is shown only when `RecordarClave` is exactly 1; any other value leaves
    // the field empty.
    kvDBEditClave->setText(leidos.RecordarClave == 1 ? q(leidos.UltimaClave) : QString());
    // A probe that returns nothing counts as caps lock off until a typed letter says otherwise.
    capsLock_ = capsLockProbe_().value_or(false);
    actualizarBloqMayus();
    // Written after the saved user, so the user field always ends as SYSDBA, whatever the settings
    // held.
    kvDBEditUsuario->setText(QStringLiteral("SYSDBA"));
    // The fields are the values from here on, also where setting a text changed nothing
    // (a password left in the file without RecordarClave is not used).
    conexion_.UltimoServidor = datos_.sesion.UltimoServidor = s(kvDBEditMaquinaCentral->text());
    conexion_.UltimaUnidad = s(kvDBEditUnidad->text());
    conexion_.UltimoUsuario = s(kvDBEditUsuario->text());
    conexion_.UltimaClave = s(kvDBEditClave->text());
    // Focus starts on the password; the database list is loaded only when focus later reaches its
    // combo.
    kvDBEditClave->setFocus();
}

void TFormLogin::actualizarBloqMayus() {
    ImageCapsLock->setVisible(capsLock_);
    LabelCapsLock->setVisible(capsLock_);
}

// Loads the list with the current choices and the server text as typed. An empty answer marks the
// list as not open and leaves the combo's old items in place.
void TFormLogin::kvDBLookupComboBaseDeDatosEnter() {
    auto bases = signIn_.entrarListaBasesDatos(conexion_, s(kvDBEditMaquinaCentral->text()));
    if (!bases) {
        listaAbierta_ = false;
        return;
    }
    listaAbierta_ = true;
    QStringList nombres;
    for (const auto& b : *bases) nombres << q(b.NOMBREBASEDEDATOS);
    // Case-insensitive order, so "ventas" comes before "Zona".
    std::sort(nombres.begin(), nombres.end(),
              [](const QString& x, const QString& y) { return QString::compare(x, y, Qt::CaseInsensitive) < 0; });
    // Signals are blocked while the items are replaced, so clearing and refilling the combo emits
    // no index changes.
    QSignalBlocker block(kvDBLookupComboBaseDeDatos);
    kvDBLookupComboBaseDeDatos->clear();
    kvDBLookupComboBaseDeDatos->addItems(nombres);
    // `indexOf` matches exactly, case included. A remembered name not in the list gives -1, which
    // shows no selection and drops the list down for a choice.
    int recordada = nombres.indexOf(q(conexion_.UltimaBaseDatos));
    kvDBLookupComboBaseDeDatos->setCurrentIndex(recordada);
    if (recordada < 0) kvDBLookupComboBaseDeDatos->showPopup();
}

// Acts only when the list was loaded and a name is shown.
void TFormLogin::kvDBLookupComboBaseDeDatosExit() {
    const std::string nombre = s(kvDBLookupComboBaseDeDatos->currentText());
    if (!listaAbierta_ || nombre.empty()) return;
    // Cleared before the call and set only after `salirListaBasesDatos` returns, so a call that
    // does not complete leaves it empty and `accept` stays open.
    erpAbiertaPara_.clear();
    guarded(log_, dialogs_, [&] {
        session::Empresa empresa = signIn_.salirListaBasesDatos(conexion_, nombre);
        erpAbiertaPara_ = nombre;
        ComboBoxEmpresa->clear();
        // The company combo holds one item: the company of the database just opened.
        ComboBoxEmpresa->addItem(q(empresa.NOMBRE));
    });
}

void TFormLogin::kvBotonClaveClick() {
    // With no password typed there is nothing to remember, so no question is asked.
    if (kvDBEditClave->text().isEmpty()) return;
    auto estado = [](int recordar) { return std::string(recordar == 1 ? "Activada" : "Desactivada"); };
    // A true answer sets the flag to 1 and false sets it to 0. The flag is held in `conexion_`
    // only; nothing here writes it to the settings.
    bool recordar = dialogs_.ConfirmarProceso(
        "Recordar clave de usuario",
        "Use esta opción para no tener que teclear\r\nsu clave de usuario para entrar a Kelmora5 SQL\r\n\r\n"
        "Actualmente esta opción está " +
            estado(conexion_.RecordarClave) + "\r\n",
        "NO Recordar", "Recordar");
    conexion_.RecordarClave = recordar ? 1 : 0;
    dialogs_.showMessage("Recordar Clave " + estado(conexion_.RecordarClave));
}

void TFormLogin::kvBoton1Click() {
    dialogs_.showQuickHelp(ayudaControlAcceso());
}

void TFormLogin::accept() {
    // With a remembered password the operator may confirm straight away: the list is
    // entered and left here, as if passed through.
    const std::string elegida = s(kvDBLookupComboBaseDeDatos->currentText());
    // Example: the password is typed and Aceptar pressed without touching the combo. The list is
    // not open, so Enter loads it and selects the remembered name, Exit opens that ERP and sets
    // `erpAbiertaPara_`, and the dialog closes.
    if (erpAbiertaPara_.empty() || erpAbiertaPara_ != elegida) {
        if (!listaAbierta_) {
            kvDBLookupComboBaseDeDatosEnter();  // drops the list down when nothing is chosen
            if (!listaAbierta_) return;
        } else if (kvDBLookupComboBaseDeDatos->currentIndex() < 0) {
            kvDBLookupComboBaseDeDatos->showPopup();
            return;
        }
        kvDBLookupComboBaseDeDatosExit();
        // Opening the ERP did not complete, so the dialog stays open.
        if (erpAbiertaPara_.empty()) return;
    }
    QDialog::accept();
}

void TFormLogin::done(int result) {
    // The database list is closed with the window.
    listaAbierta_ = false;
    // `done` runs for both Aceptar and Salir, so after a reopen the next entry into the combo
    // loads the list again.
    QDialog::done(result);
}

bool TFormLogin::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == kvDBLookupComboBaseDeDatos && movidoPorOperador(static_cast<QFocusEvent*>(event)))
                kvDBLookupComboBaseDeDatosEnter();
            break;
        case QEvent::FocusOut:
            if (watched == kvDBLookupComboBaseDeDatos && movidoPorOperador(static_cast<QFocusEvent*>(event)))
                kvDBLookupComboBaseDeDatosExit();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Returning true swallows the key, so the fields never receive it.
            if (key->key() == Qt::Key_CapsLock) {
                // The keyboard toggles on its own; the window only follows.
                capsLock_ = !capsLock_;
                actualizarBloqMayus();
                return true;
            }
            // Enter in a combo moves focus on. That counts as the operator's move, so leaving the
            // database list runs its Exit step.
            if ((watched == kvDBLookupComboBaseDeDatos || watched == ComboBoxEmpresa) &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                focusNextChild();
                return true;
            }
            // A typed letter tells the state when the LED could not.
            const QString text = key->text();
            // Only a single letter that has a case, typed without Ctrl or Alt, says anything about
            // caps lock.
            if (text.size() == 1 && text[0].isLetter() && text[0].isUpper() != text[0].isLower() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                bool shift = key->modifiers() & Qt::ShiftModifier;
                // Caps lock is on when the letter's case disagrees with Shift: "A" without Shift
                // and "a" with Shift both mean on.
                bool caps = text[0].isUpper() != shift;
                if (caps != capsLock_) {
                    capsLock_ = caps;
                    actualizarBloqMayus();
                }
            }
            break;
        }
        default: break;
    }
    // All other events go on to their normal handling.
    return QDialog::eventFilter(watched, event);
}

}  // namespace v5::gui
