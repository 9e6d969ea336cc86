/*
 * Builds and runs the main window: a header with connector, company, log link and listening state,
 * one page of screen buttons per connector, service buttons, a stacked area of working screens
 * over the tablet dashboard, and a progress line. start signs in and loads companies and agents,
 * then starts listening. A request timer and a half-second clock drive polls and reloads through
 * the active ServiceDriver, or the idle driver when none is set. Every piece of work goes through
 * runWork, and the flag working_ and the stack screens_ decide which controls are enabled and
 * whether a timer tick, a button or a close request may act.
 */
#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>

#include "gui/AgentDashboard.h"
#include "gui/ErrorDisplay.h"
#include "gui/LogViewer.h"
#include "gui/PlaceholderScreen.h"
#include "gui/SignInDialog.h"
#include "gui/Version.h"
#include "operations/Manual.h"
#include "session/CompanyChange.h"

namespace v5::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A round badge with a letter: the connectors' pictures.
QIcon insignia(const QColor& colour, const QString& letter) {
    // The disc is inset by 2 pixels on each side of the 32-pixel square, and the letter is centred
    // over the whole square.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

// The "not listening" picture: a red disc crossed by a white bar.
QPixmap escuchaDesactivada() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xd0, 0x10, 0x10));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 22, 22);
    p.setBrush(Qt::white);
    p.drawRect(5, 10, 14, 4);
    return pixmap;
}

// The hourglass while a screen is made and shown.
struct WaitCursor {
    // Held as a local, it restores the cursor on every return path, including the early returns
    // and the error path in openScreen.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QPushButton* screenButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(150, 44);
    button->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return button;
}

QString timeText(const std::optional<TimePoint>& when, const char* none) {
    // The fallback text stands in when there is no time, for example "—" for no last reload or
    // "desactivada" for no alarm.
    return when ? QString::fromStdString(ports::logTimeText(*when)) : QString::fromUtf8(none);
}

}  // namespace

TFormPrincipal::TFormPrincipal(operations::Server& server, GuiPorts& ports, operations::ActivityLogFile& log,
                               QWidget* parent)
    : QMainWindow(parent), server_(server), ports_(ports), log_(log),
      idleDriver_(std::make_unique<IdleServiceDriver>(server.agentes)) {
    setObjectName(QStringLiteral("TFormPrincipal"));
    setWindowTitle(QStringLiteral("  Cargar Base de Datos"));
    // Each screen kind starts with a placeholder; setScreenFactory replaces it with the real
    // screen maker before the button is used.
    factories_[ScreenKind::Update] = placeholderFactory(QStringLiteral("Actualización de tabletas"));
    factories_[ScreenKind::Configuration] = placeholderFactory(QStringLiteral("Configuración de tabletas"));
    factories_[ScreenKind::Iges] = placeholderFactory(QStringLiteral("Actualización iGes"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Title, connector, log link, company, listening, exit.
    auto* cabecera = new QHBoxLayout;
    titleLabel_ = new QLabel(q(tituloVersion()), central);
    titleLabel_->setObjectName(QStringLiteral("fcLabelTitulo"));
    titleLabel_->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #1f3c88;"));
    cabecera->addWidget(titleLabel_);
    cabecera->addStretch();
    exitButton_ = new QPushButton(QStringLiteral("SALIR"), central);
    exitButton_->setObjectName(QStringLiteral("BitBtn3"));
    exitButton_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    cabecera->addWidget(exitButton_);
    layout->addLayout(cabecera);

    auto* opciones = new QHBoxLayout;
    connectorLabel_ = new QLabel(QStringLiteral("Conectores"), central);
    connectorLabel_->setObjectName(QStringLiteral("LabelConectores"));
    connectorCombo_ = new QComboBox(central);
    connectorCombo_->setObjectName(QStringLiteral("JvImageComboBoxConectores"));
    connectorCombo_->setIconSize(QSize(20, 20));
    connectorCombo_->addItem(insignia(QColor(0x1f, 0x3c, 0x88), QStringLiteral("V")), QStringLiteral("Vendalta"));
    connectorCombo_->addItem(insignia(QColor(0xe0, 0x7b, 0x00), QStringLiteral("i")), QStringLiteral("iGes"));
    companyLabel_ = new QLabel(QStringLiteral("Empresa"), central);
    companyLabel_->setObjectName(QStringLiteral("Label2"));
    companyCombo_ = new QComboBox(central);
    companyCombo_->setObjectName(QStringLiteral("ComboBoxEmpresa"));
    companyCombo_->setMinimumWidth(90);
    logLink_ = new QLabel(QStringLiteral("Ver Fichero LOG"), central);
    logLink_->setObjectName(QStringLiteral("Label1"));
    logLink_->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    logLink_->setCursor(Qt::PointingHandCursor);
    // The label has no click signal, so eventFilter turns a left-button release on it into opening
    // the log viewer.
    logLink_->installEventFilter(this);
    listeningOffPicture_ = new QLabel(central);
    listeningOffPicture_->setObjectName(QStringLiteral("ImagenEscucha"));
    listeningOffPicture_->setPixmap(escuchaDesactivada());
    listeningLabel_ = new QLabel(central);
    listeningLabel_->setObjectName(QStringLiteral("LabelProcesoActivo"));
    opciones->addWidget(connectorLabel_);
    opciones->addWidget(connectorCombo_);
    opciones->addSpacing(20);
    opciones->addWidget(companyLabel_);
    opciones->addWidget(companyCombo_);
    opciones->addSpacing(20);
    opciones->addWidget(logLink_);
    opciones->addStretch();
    opciones->addWidget(listeningOffPicture_);
    opciones->addWidget(listeningLabel_);
    layout->addLayout(opciones);

    // One page of screen buttons per connector, tabs hidden.
    connectorPages_ = new QStackedWidget(central);
    connectorPages_->setObjectName(QStringLiteral("PageControlProgramas"));
    auto* vendalta = new QWidget(connectorPages_);
    vendalta->setObjectName(QStringLiteral("TabSheetVendalta"));
    auto* vendaltaBotones = new QHBoxLayout(vendalta);
    vendaltaBotones->setContentsMargins(0, 0, 0, 0);
    updateButton_ = screenButton(QStringLiteral("ACTUALIZAR"), "btnActualizar", vendalta);
    configureButton_ = screenButton(QStringLiteral("CONFIGURAR"), "btnConfigurar", vendalta);
    vendaltaBotones->addWidget(updateButton_);
    vendaltaBotones->addWidget(configureButton_);
    vendaltaBotones->addStretch();
    auto* iges = new QWidget(connectorPages_);
    iges->setObjectName(QStringLiteral("TabSheetiGes"));
    auto* igesBotones = new QHBoxLayout(iges);
    igesBotones->setContentsMargins(0, 0, 0, 0);
    igesButton_ = screenButton(QStringLiteral("iGes"), "btniGES", iges);
    igesButton_->setIcon(insignia(QColor(0xe0, 0x7b, 0x00), QStringLiteral("i")));
    igesBotones->addWidget(igesButton_);
    igesBotones->addStretch();
    connectorPages_->addWidget(vendalta);
    connectorPages_->addWidget(iges);
    connectorPages_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The service at the operator's hand, and when the tablets were last and are next reloaded.
    auto* servicio = new QHBoxLayout;
    servicio->addWidget(connectorPages_, 1);
    pollNowButton_ = new QPushButton(QStringLiteral("Consultar ahora"), central);
    pollNowButton_->setObjectName(QStringLiteral("BotonConsultarAhora"));
    pollNowButton_->setToolTip(QStringLiteral("Atiende ahora las peticiones pendientes de las tabletas"));
    reloadAllButton_ = new QPushButton(QStringLiteral("Recargar todo"), central);
    reloadAllButton_->setObjectName(QStringLiteral("BotonRecargarTodo"));
    reloadAllButton_->setToolTip(QStringLiteral("Recarga ahora maestros, artículos y clientes de todas las tabletas"));
    resumeListeningButton_ = new QPushButton(QStringLiteral("Activar escucha"), central);
    resumeListeningButton_->setObjectName(QStringLiteral("BotonActivarEscucha"));
    resumeListeningButton_->setToolTip(QStringLiteral("Vuelve a atender las peticiones de las tabletas"));
    reloadTimesLabel_ = new QLabel(central);
    reloadTimesLabel_->setObjectName(QStringLiteral("LabelRecargas"));
    auto* botonesServicio = new QVBoxLayout;
    auto* filaBotones = new QHBoxLayout;
    filaBotones->addWidget(pollNowButton_);
    filaBotones->addWidget(reloadAllButton_);
    filaBotones->addWidget(resumeListeningButton_);
    botonesServicio->addLayout(filaBotones);
    botonesServicio->addWidget(reloadTimesLabel_, 0, Qt::AlignRight);
    servicio->addLayout(botonesServicio);
    layout->addLayout(servicio);

    // The screens' place, in a scroll box; with no screen open it shows the tablets.
    screenContainer_ = new QStackedWidget;
    screenContainer_->setObjectName(QStringLiteral("FormContainer"));
    dashboard_ = new AgentDashboard(screenContainer_);
    screenContainer_->addWidget(dashboard_);
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("ScrollBoxFormContainer"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(screenContainer_);
    layout->addWidget(scroll, 1);

    auto* progreso = new QHBoxLayout;
    infoLabel_ = new QLabel(central);
    infoLabel_->setObjectName(QStringLiteral("LabelInfo"));
    infoLabel_->setWordWrap(true);
    infoLabel_->setMinimumHeight(36);
    infoLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressBar_ = new QProgressBar(central);
    progressBar_->setObjectName(QStringLiteral("ProgressBarRegistros"));
    progressBar_->setMaximumWidth(320);
    progressBar_->hide();
    progreso->addWidget(infoLabel_, 1);
    progreso->addWidget(progressBar_);
    layout->addLayout(progreso);
    setCentralWidget(central);
    resize(1004, 699);

    // The progress and listening ports draw on these widgets from here on, and dialogs take this
    // window as their parent.
    ports_.progress.attach(infoLabel_, progressBar_);
    ports_.listening.attach(listeningLabel_, listeningOffPicture_);
    ports_.dialogs.setParentWindow(this);

    auto* ayuda = new QAction(this);
    ayuda->setShortcut(Qt::Key_F1);
    addAction(ayuda);
    connect(ayuda, &QAction::triggered, this, &TFormPrincipal::AbrirManualPagina1);
    connect(exitButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(companyCombo_, &QComboBox::textActivated, this, &TFormPrincipal::ComboBoxEmpresaCloseUp);
    connect(connectorCombo_, &QComboBox::activated, this, &TFormPrincipal::JvImageComboBoxConectoresSelect);
    connect(updateButton_, &QPushButton::clicked, this, [this] { openScreen(ScreenKind::Update); });
    connect(configureButton_, &QPushButton::clicked, this, [this] { openScreen(ScreenKind::Configuration); });
    connect(igesButton_, &QPushButton::clicked, this, [this] { openScreen(ScreenKind::Iges); });
    connect(pollNowButton_, &QPushButton::clicked, this, &TFormPrincipal::pollNow);
    connect(reloadAllButton_, &QPushButton::clicked, this, &TFormPrincipal::reloadAll);
    connect(resumeListeningButton_, &QPushButton::clicked, this, &TFormPrincipal::reanudarEscucha);

    connect(&requestTimer_, &QTimer::timeout, this, &TFormPrincipal::TimerControlPeticionesTimer);
    // The alarm is a time of day, checked like a clock: a suspended PC or a changed clock
    // does not make it miss.
    reloadClock_.setInterval(500);
    connect(&reloadClock_, &QTimer::timeout, this, &TFormPrincipal::JvClockCambioFechaTick);
    updateControls();
}

TFormPrincipal::~TFormPrincipal() {
    requestTimer_.stop();
    reloadClock_.stop();
}

void TFormPrincipal::setScreenFactory(ScreenKind kind, ScreenFactory factory) {
    factories_[kind] = std::move(factory);
}

ServiceDriver& TFormPrincipal::driver() {
    // With no service driver set, the idle driver answers all calls, so driver() always returns
    // something usable.
    return driver_ ? *driver_ : *idleDriver_;
}

std::string TFormPrincipal::prefijo() const {
    return server_.prefijo();
}

bool TFormPrincipal::escuchando() const {
    return requestTimer_.isActive();
}

bool TFormPrincipal::start() {
    // The log starts afresh, unless it is a running service's (the window then stays off).
    if (driver().ownsService()) log_.clear();
    server_.periodo.FechaFinal = db::Timestamp::now();

    {
        // The sign-in dialog lives only inside this block; cancelling it makes start return false
        // with nothing else loaded.
        TFormLogin login(server_.settings, server_.datos, ports_.dialogs, log_);
        if (login.exec() != QDialog::Accepted) return false;
        server_.conexion = login.conexion();
    }
    auto& c = server_.conexion;
    // A server typed as the drive letter means this PC.
    if (c.UltimoServidor == c.UltimaUnidad) {
        c.UltimoServidor = "LocalHost";
        server_.datos.sesion.UltimoServidor = "LocalHost";
    }
    // The connection is saved before companies and agents are loaded, which all read the new
    // connection.
    guarded(log_, ports_.dialogs, [&] { server_.settings.writeConnection(c); });
    llenarEmpresas();
    CargarAgentes();
    escuchar();

    connectorCombo_->setCurrentIndex(0);
    connectorPages_->setCurrentIndex(0);
    // The page order matches the combo order: 0 is Vendalta and 1 is iGes, so a stored
    // ProgramaConector of 1 opens the iGes page.
    if (server_.agentes.general.ProgramaConector == 1) {
        connectorCombo_->setCurrentIndex(1);
        connectorPages_->setCurrentIndex(1);
    }
    reloadClock_.start();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return true;
}

void TFormPrincipal::llenarEmpresas() {
    empresas_.clear();
    // If reading the companies fails, the list stays empty and the combo is left blank.
    guarded(log_, ports_.dialogs, [&] { empresas_ = server_.datos.qEmpresas(); });
    QStringList codigos;
    for (const auto& e : empresas_) codigos << q(e.CODIGO);
    // Codes are sorted without regard to case, so for example "abc" comes before "BCD".
    std::sort(codigos.begin(), codigos.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    // Blocking signals keeps the refilling of the combo from reaching the handlers connected to
    // it.
    QSignalBlocker block(companyCombo_);
    companyCombo_->clear();
    companyCombo_->addItems(codigos);
    mostrarEmpresaActual();
}

void TFormPrincipal::mostrarEmpresaActual() {
    QSignalBlocker block(companyCombo_);
    // The combo is left blank when no company has been chosen yet (UltimaEmpresa of 0 or less) or
    // when its id is not in the list.
    companyCombo_->setCurrentIndex(-1);
    if (server_.conexion.UltimaEmpresa <= 0) return;
    for (const auto& e : empresas_)
        if (e.IDEMPRESAS == server_.conexion.UltimaEmpresa) companyCombo_->setCurrentText(q(e.CODIGO));
}

void TFormPrincipal::CargarAgentes() {
    guarded(log_, ports_.dialogs, [&] {
        session::CargarAgentes(server_.settings, prefijo(), server_.agentes, server_.periodo, db::Timestamp::now(),
                               log_);
    });
    // The driver hears of the new agent list only after loading, and even when loading failed; a
    // failure in either step is reported without stopping the other.
    guarded(log_, ports_.dialogs, [&] { driver().sesionCargada(); });
    refreshDashboard();
}

// The timer takes the interval the agent list last gave.
void TFormPrincipal::escuchar() {
    const int segundos = driver().intervalSeconds();
    // The interval is in seconds, for example 30 seconds gives a 30000 ms timer; 0 or less stops
    // the timer, yet the listening indicator is still set on.
    if (segundos > 0)
        requestTimer_.start(segundos * 1000);
    else
        requestTimer_.stop();  // as a timer of interval 0: never fires
    ports_.listening.MostrarEscucha(true);
    updateControls();
}

void TFormPrincipal::reanudarEscucha() {
    if (!working_ && screens_.empty()) escuchar();
}

void TFormPrincipal::updateControls() {
    // Idle means no work running and no screen open. The screen buttons are disabled only while
    // work runs, so another screen can be opened while one is shown.
    const bool idle = !working_ && screens_.empty();
    companyCombo_->setEnabled(idle);
    connectorPages_->setEnabled(!working_);
    pollNowButton_->setEnabled(idle);
    reloadAllButton_->setEnabled(idle);
    // Resuming is offered only when idle and the listening port says it is not listening.
    resumeListeningButton_->setEnabled(idle && !ports_.listening.listening());
    showReloadTimes();
}

void TFormPrincipal::showReloadTimes() {
    reloadTimesLabel_->setText(QStringLiteral("Última recarga: ") + timeText(driver().lastReload(), "—") +
                               QStringLiteral("    Próxima recarga: ") + timeText(driver().nextAlarm(), "desactivada"));
}

void TFormPrincipal::ComboBoxEmpresaCloseUp(const QString& codigo) {
    // A company chosen while work runs or a screen is open is ignored, and the combo keeps showing
    // the chosen text.
    if (working_ || !screens_.empty()) return;
    bool ok = guarded(log_, ports_.dialogs, [&] {
        session::CambiarEmpresa(server_.datos, server_.conexion, codigo.toStdString());
        server_.settings.writeConnection(server_.conexion);
    });
    // When the change or its saving fails, the combo is put back to the company still in use.
    if (!ok) {
        mostrarEmpresaActual();
        return;
    }
    CargarAgentes();
    // Loading the list brings a service that had stopped back to listening.
    escuchar();
}

void TFormPrincipal::JvImageComboBoxConectoresSelect(int index) {
    connectorPages_->setCurrentIndex(index);
    // The stored connector number is the combo index, saved under the current prefix.
    server_.agentes.general.ProgramaConector = index;
    guarded(log_, ports_.dialogs,
            [&] { server_.settings.writeProgramaConector(prefijo(), server_.agentes.general.ProgramaConector); });
}

void TFormPrincipal::VerFicheroLog() {
    // One viewer is kept and brought to the front on each call; it deletes itself when closed.
    if (!logViewer_) {
        logViewer_ = new LogViewer(log_.path(), ports_.dialogs, this);
        logViewer_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logViewer_->show();
    logViewer_->raise();
    logViewer_->activateWindow();
}

void TFormPrincipal::AbrirManualPagina1() {
    operations::AbrirManual(server_.paths.manual, "1", ports_.dialogs);
}

// ---- working screens -------------------------------------------------------------------

Screen* TFormPrincipal::currentScreen() const {
    return qobject_cast<Screen*>(screenContainer_->currentWidget());
}

Screen* TFormPrincipal::screen(ScreenKind kind) const {
    auto it = screenOfKind_.find(kind);
    // A screen that was destroyed reads as nullptr here through its guarded pointer.
    return it == screenOfKind_.end() ? nullptr : it->second.data();
}

bool TFormPrincipal::screenBusy() const {
    return std::any_of(screens_.begin(), screens_.end(), [](const QPointer<Screen>& s) { return s && s->busy(); });
}

void TFormPrincipal::openScreen(ScreenKind kind) {
    // A screen at work is not closed under its run, nor hidden by another.
    if (working_ || screenBusy()) return;
    // "CONFIGURAR" and "ACTUALIZAR" close each other; the iGes button closes both.
    for (ScreenKind other : {ScreenKind::Update, ScreenKind::Configuration})
        if (other != kind) IrAtras(screen(other));
    if (screenBusy()) return;
    if (kind == ScreenKind::Update) {
        const auto& agentes = server_.agentes.agentes;
        // The update screen needs at least one agent, and the first agent must have a code.
        if (agentes.empty() || agentes.rows().front().Codigo.empty()) {
            ports_.dialogs.showMessage("Debe dar de Alta una Tableta en la opción Configuración");
            return;
        }
    }
    WaitCursor wait;
    Screen* shown = screen(kind);
    // Asking for the screen already in front does nothing.
    if (shown && currentScreen() == shown) return;
    if (!shown) {
        try {
            // A kind with no factory makes at() throw out_of_range, which is caught here like a
            // factory that throws or returns null, so the error is logged and shown.
            shown = factories_.at(kind)(*this, screenContainer_);
            if (!shown) throw std::runtime_error("la pantalla no se ha podido crear");
        } catch (const std::exception& e) {
            ErrorNoBaseDatos(e.what(), nullptr);
            return;
        }
        screenContainer_->addWidget(shown);
        screenOfKind_[kind] = shown;
        // After each screen is destroyed, freed heap memory is handed back to the system.
        connect(shown, &QObject::destroyed, this, [] { LiberarMemoria(); });
    }
    // While any screen is open, the reload alarm, the request timer and the listening indicator
    // are all off.
    driver().alarmOff();
    requestTimer_.stop();
    ports_.listening.MostrarEscucha(false);
    // Removing before appending keeps each screen once in the stack and moves a reopened screen to
    // the top.
    std::erase(screens_, shown);
    screens_.emplace_back(shown);
    screenContainer_->setCurrentWidget(shown);
    shown->show();
    updateControls();
}

void TFormPrincipal::forget(Screen* screen) {
    // Entries whose screens were already destroyed are dropped along with this one.
    std::erase_if(screens_, [screen](const QPointer<Screen>& s) { return !s || s == screen; });
    std::erase_if(screenOfKind_, [screen](const auto& k) { return !k.second || k.second == screen; });
    screenContainer_->removeWidget(screen);
    screen->hide();
    // Called from the screen's own button handler: it is destroyed once that returns.
    screen->deleteLater();
}

void TFormPrincipal::IrAtras(Screen* screen) {
    if (!screen || screen->busy()) return;
    try {
        // The screen's own closing (what it saves) runs first; one that refuses stays.
        if (!screen->close()) return;
        // Only a screen that accepted its close is removed from the stack and deleted.
        forget(screen);
        if (!screens_.empty()) {
            // The screen below the closed one, the most recently opened one still open, comes back
            // to the front, and listening stays off.
            Screen* previous = screens_.back();
            screenContainer_->setCurrentWidget(previous);
            previous->show();
            previous->update();
            updateControls();
            return;
        }
        screenContainer_->setCurrentWidget(dashboard_);
        // Listening back on; the reload alarm waits for the agent list to be loaded again.
        escuchar();
        refreshDashboard();
    } catch (const std::exception&) {
        // Closing goes on whatever a screen's closing threw.
    }
}

void TFormPrincipal::ErrorNoBaseDatos(const std::string& error, Screen* screen) {
    if (screen) forget(screen);
    // The log entry gets the current time as its title prefix, and the error text as its
    // description.
    log_.add(ports::nowText() + "   Error General: ", error);
    ports_.dialogs.AvisoError("Error General", error);
}

void TFormPrincipal::LiberarMemoria() {
    ::malloc_trim(0);
}

// ---- the request service ---------------------------------------------------------------

void TFormPrincipal::TimerControlPeticionesTimer() {
    // A tick is skipped while work runs, a screen is open or the driver is busy; the timer keeps
    // its interval and tries again on the next tick.
    if (working_ || !screens_.empty() || driver().busy()) return;
    runWork([this] { return driver().poll(); });
}

void TFormPrincipal::JvClockCambioFechaTick() {
    if (working_ || driver().busy() || !screens_.empty()) return;
    const std::optional<TimePoint> due = driver().nextAlarm();
    // A reload that could not move its alarm on does not run again for the same time.
    if (!due || due == fired_ || std::chrono::system_clock::now() < *due) return;
    fired_ = due;
    runWork([this] { return driver().reload(); });
}

void TFormPrincipal::pollNow() {
    if (working_ || !screens_.empty() || driver().busy()) return;
    runWork([this] { return driver().poll(); });
}

void TFormPrincipal::reloadAll() {
    if (working_ || !screens_.empty() || driver().busy()) return;
    // Reloading everything asks first, because requests are not answered while it runs.
    if (!ports_.dialogs.ConfirmarProceso(
            "  Recargar todo",
            "Se van a recargar ahora los datos maestros, los artículos y los clientes de todas las tabletas.\n\n"
            "Puede tardar varios minutos; mientras tanto no se atienden las peticiones de las tabletas.\n\n"
            "¿Desea continuar?",
            "&Cancelar", "&Recargar"))
        return;
    runWork([this] { return driver().reloadNow(); });
}

void TFormPrincipal::runWork(const std::function<bool()>& work) {
    // From here until working_ is cleared, no other work, screen, company change or close can
    // begin.
    working_ = true;
    requestTimer_.stop();
    updateControls();
    ports_.listening.MostrarEscucha(false);
    // The work's result decides whether listening resumes afterwards; when it throws, the error is
    // shown and listening still resumes.
    bool escucharDespues = true;
    try {
        escucharDespues = work();
    } catch (const std::exception& e) {
        mostrarError(e.what());
    } catch (...) {
        mostrarError("Error desconocido");
    }
    // The progress line is cleared whether the work returned or threw.
    ports_.progress.setLabel("");
    ports_.progress.setBarVisible(false);
    working_ = false;
    refreshDashboard();
    if (escucharDespues) escuchar();
    updateControls();
    // Orders left with errors: the log shows what failed, in a window that holds nothing up.
    if (driver().takeLogToShow() && !logViewer_) VerFicheroLog();
    // A close that came while the work was running is carried out now.
    if (closeRequested_) close();
}

void TFormPrincipal::refreshDashboard() {
    std::vector<requests::AgentStatus> estados;
    std::optional<requests::IgesStatus> iges;
    // Both statuses are read in the same guarded call, and the dashboard is redrawn only when
    // neither read failed; the reload times are shown either way.
    if (guarded(log_, ports_.dialogs, [&] { estados = driver().agentStatus(), iges = driver().igesStatus(); }))
        dashboard_->mostrar(estados, iges);
    showReloadTimes();
}

void TFormPrincipal::mostrarError(const std::string& message) {
    mostrarErrorGeneral(log_, ports_.dialogs, message);
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    // Work is running underneath this call, so the close is postponed and runWork closes the
    // window when it finishes.
    if (working_) {
        // The work running underneath this call must finish first; the window closes then.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    // A screen at work keeps the program open; the others close as their buttons would.
    if (screenBusy()) {
        event->ignore();
        return;
    }
    // Screens are closed newest first. The first one that refuses keeps the window open, and the
    // screens closed before it stay closed.
    for (auto it = screens_.rbegin(); it != screens_.rend(); ++it)
        if (*it && !(*it)->close()) {
            event->ignore();
            return;
        }
    requestTimer_.stop();
    reloadClock_.stop();
    if (logViewer_) logViewer_->close();
    // Timers and the viewer stop before the data connections are closed, so nothing can use them
    // once they are closed.
    server_.datos.cerrarTodo();
    event->accept();
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the log label is taken; every other event goes on to the base
    // class.
    if (watched == logLink_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        VerFicheroLog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace v5::gui
