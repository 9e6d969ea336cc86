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
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/AgentDashboard.h"
#include "gui/ErrorDisplay.h"
#include "gui/LogViewer.h"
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

}  // namespace

TFormPrincipal::TFormPrincipal(MainWindowParts parts, QWidget* parent)
    : QMainWindow(parent), parts_(parts), idleDriver_(std::make_unique<IdleServiceDriver>(parts.agentes)) {
    setObjectName(QStringLiteral("TFormPrincipal"));
    setWindowTitle(QStringLiteral("  Cargar Base de Datos"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Title, connector, log link, company, listening, exit.
    auto* cabecera = new QHBoxLayout;
    fcLabelTitulo = new QLabel(q(tituloVersion()), central);
    fcLabelTitulo->setObjectName(QStringLiteral("fcLabelTitulo"));
    fcLabelTitulo->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #1f3c88;"));
    cabecera->addWidget(fcLabelTitulo);
    cabecera->addStretch();
    BitBtn3 = new QPushButton(QStringLiteral("SALIR"), central);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    cabecera->addWidget(BitBtn3);
    layout->addLayout(cabecera);

    auto* opciones = new QHBoxLayout;
    LabelConectores = new QLabel(QStringLiteral("Conectores"), central);
    LabelConectores->setObjectName(QStringLiteral("LabelConectores"));
    JvImageComboBoxConectores = new QComboBox(central);
    JvImageComboBoxConectores->setObjectName(QStringLiteral("JvImageComboBoxConectores"));
    JvImageComboBoxConectores->setIconSize(QSize(20, 20));
    JvImageComboBoxConectores->addItem(insignia(QColor(0x1f, 0x3c, 0x88), QStringLiteral("V")),
                                       QStringLiteral("Vendalta"));
    JvImageComboBoxConectores->addItem(insignia(QColor(0xe0, 0x7b, 0x00), QStringLiteral("i")), QStringLiteral("iGes"));
    Label2 = new QLabel(QStringLiteral("Empresa"), central);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBoxEmpresa = new QComboBox(central);
    ComboBoxEmpresa->setObjectName(QStringLiteral("ComboBoxEmpresa"));
    ComboBoxEmpresa->setMinimumWidth(90);
    Label1 = new QLabel(QStringLiteral("Ver Fichero LOG"), central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);
    ImagenEscucha = new QLabel(central);
    ImagenEscucha->setObjectName(QStringLiteral("ImagenEscucha"));
    ImagenEscucha->setPixmap(escuchaDesactivada());
    LabelProcesoActivo = new QLabel(central);
    LabelProcesoActivo->setObjectName(QStringLiteral("LabelProcesoActivo"));
    opciones->addWidget(LabelConectores);
    opciones->addWidget(JvImageComboBoxConectores);
    opciones->addSpacing(20);
    opciones->addWidget(Label2);
    opciones->addWidget(ComboBoxEmpresa);
    opciones->addSpacing(20);
    opciones->addWidget(Label1);
    opciones->addStretch();
    opciones->addWidget(ImagenEscucha);
    opciones->addWidget(LabelProcesoActivo);
    layout->addLayout(opciones);

    // One page per connector, tabs hidden; their screen buttons come with the screens.
    PageControlProgramas = new QStackedWidget(central);
    PageControlProgramas->setObjectName(QStringLiteral("PageControlProgramas"));
    auto* vendalta = new QWidget(PageControlProgramas);
    vendalta->setObjectName(QStringLiteral("TabSheetVendalta"));
    auto* iges = new QWidget(PageControlProgramas);
    iges->setObjectName(QStringLiteral("TabSheetiGes"));
    PageControlProgramas->addWidget(vendalta);
    PageControlProgramas->addWidget(iges);
    PageControlProgramas->setMaximumHeight(8);
    layout->addWidget(PageControlProgramas);

    // The screens' place; with no screen open it shows the tablets.
    FormContainer = new QStackedWidget(central);
    FormContainer->setObjectName(QStringLiteral("FormContainer"));
    dashboard_ = new AgentDashboard(FormContainer);
    FormContainer->addWidget(dashboard_);
    layout->addWidget(FormContainer, 1);

    auto* progreso = new QHBoxLayout;
    LabelInfo = new QLabel(central);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setWordWrap(true);
    LabelInfo->setMinimumHeight(36);
    LabelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ProgressBarRegistros = new QProgressBar(central);
    ProgressBarRegistros->setObjectName(QStringLiteral("ProgressBarRegistros"));
    ProgressBarRegistros->setMaximumWidth(320);
    ProgressBarRegistros->hide();
    progreso->addWidget(LabelInfo, 1);
    progreso->addWidget(ProgressBarRegistros);
    layout->addLayout(progreso);
    setCentralWidget(central);
    resize(1004, 699);

    parts_.ports.progress.attach(LabelInfo, ProgressBarRegistros);
    parts_.ports.listening.attach(LabelProcesoActivo, ImagenEscucha);
    parts_.ports.dialogs.setParentWindow(this);

    auto* ayuda = new QAction(this);
    ayuda->setShortcut(Qt::Key_F1);
    addAction(ayuda);
    connect(ayuda, &QAction::triggered, this, &TFormPrincipal::AbrirManualPagina1);
    connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);
    connect(ComboBoxEmpresa, &QComboBox::textActivated, this, &TFormPrincipal::ComboBoxEmpresaCloseUp);
    connect(JvImageComboBoxConectores, &QComboBox::activated, this, &TFormPrincipal::JvImageComboBoxConectoresSelect);

    connect(&TimerControlPeticiones, &QTimer::timeout, this, &TFormPrincipal::TimerControlPeticionesTimer);
    // The alarm is a time of day, checked like a clock: a suspended PC or a changed clock
    // does not make it miss.
    JvClockCambioFecha.setInterval(500);
    connect(&JvClockCambioFecha, &QTimer::timeout, this, &TFormPrincipal::JvClockCambioFechaTick);
}

TFormPrincipal::~TFormPrincipal() {
    TimerControlPeticiones.stop();
    JvClockCambioFecha.stop();
}

ServiceDriver& TFormPrincipal::driver() {
    return driver_ ? *driver_ : *idleDriver_;
}

std::string TFormPrincipal::prefijo() const {
    return session::buildPrefijoConfiguracion(parts_.conexion.UltimaBaseDatos, parts_.conexion.UltimaEmpresa);
}

bool TFormPrincipal::escuchando() const {
    return TimerControlPeticiones.isActive();
}

bool TFormPrincipal::start() {
    // The log starts afresh, unless it is a running service's (the window then stays off).
    if (driver().ownsService()) parts_.log.clear();
    parts_.periodo.FechaFinal = db::Timestamp::now();

    {
        TFormLogin login(parts_.settings, parts_.datos, parts_.ports.dialogs, parts_.log);
        if (login.exec() != QDialog::Accepted) return false;
        parts_.conexion = login.conexion();
    }
    auto& c = parts_.conexion;
    // A server typed as the drive letter means this PC.
    if (c.UltimoServidor == c.UltimaUnidad) {
        c.UltimoServidor = "LocalHost";
        parts_.datos.sesion.UltimoServidor = "LocalHost";
    }
    guarded(parts_.log, parts_.ports.dialogs, [&] { parts_.settings.writeConnection(c); });
    llenarEmpresas();
    CargarAgentes();
    escuchar();

    JvImageComboBoxConectores->setCurrentIndex(0);
    PageControlProgramas->setCurrentIndex(0);
    if (parts_.agentes.general.ProgramaConector == 1) {
        JvImageComboBoxConectores->setCurrentIndex(1);
        PageControlProgramas->setCurrentIndex(1);
    }
    JvClockCambioFecha.start();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return true;
}

void TFormPrincipal::llenarEmpresas() {
    empresas_.clear();
    guarded(parts_.log, parts_.ports.dialogs, [&] { empresas_ = parts_.datos.qEmpresas(); });
    QStringList codigos;
    for (const auto& e : empresas_) codigos << q(e.CODIGO);
    std::sort(codigos.begin(), codigos.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QSignalBlocker block(ComboBoxEmpresa);
    ComboBoxEmpresa->clear();
    ComboBoxEmpresa->addItems(codigos);
    mostrarEmpresaActual();
}

void TFormPrincipal::mostrarEmpresaActual() {
    QSignalBlocker block(ComboBoxEmpresa);
    ComboBoxEmpresa->setCurrentIndex(-1);
    if (parts_.conexion.UltimaEmpresa <= 0) return;
    for (const auto& e : empresas_)
        if (e.IDEMPRESAS == parts_.conexion.UltimaEmpresa) ComboBoxEmpresa->setCurrentText(q(e.CODIGO));
}

void TFormPrincipal::CargarAgentes() {
    guarded(parts_.log, parts_.ports.dialogs, [&] {
        session::CargarAgentes(parts_.settings, prefijo(), parts_.agentes, parts_.periodo, db::Timestamp::now(),
                               parts_.log);
    });
    guarded(parts_.log, parts_.ports.dialogs, [&] { driver().sesionCargada(); });
    refreshDashboard();
}

// The timer takes the interval the agent list last gave.
void TFormPrincipal::escuchar() {
    const int segundos = driver().intervalSeconds();
    if (segundos > 0)
        TimerControlPeticiones.start(segundos * 1000);
    else
        TimerControlPeticiones.stop();  // as a timer of interval 0: never fires
    parts_.ports.listening.MostrarEscucha(true);
}

void TFormPrincipal::reanudarEscucha() {
    if (!working_) escuchar();
}

void TFormPrincipal::setWorkEnabled(bool enabled) {
    ComboBoxEmpresa->setEnabled(enabled);
    PageControlProgramas->setEnabled(enabled);
}

void TFormPrincipal::ComboBoxEmpresaCloseUp(const QString& codigo) {
    if (working_) return;
    bool ok = guarded(parts_.log, parts_.ports.dialogs, [&] {
        session::CambiarEmpresa(parts_.datos, parts_.conexion, codigo.toStdString());
        parts_.settings.writeConnection(parts_.conexion);
    });
    if (!ok) {
        mostrarEmpresaActual();
        return;
    }
    CargarAgentes();
    // Loading the list brings a service that had stopped back to listening.
    escuchar();
}

void TFormPrincipal::JvImageComboBoxConectoresSelect(int index) {
    PageControlProgramas->setCurrentIndex(index);
    parts_.agentes.general.ProgramaConector = index;
    guarded(parts_.log, parts_.ports.dialogs,
            [&] { parts_.settings.writeProgramaConector(prefijo(), parts_.agentes.general.ProgramaConector); });
}

void TFormPrincipal::VerFicheroLog() {
    if (!logViewer_) {
        logViewer_ = new LogViewer(parts_.log.path(), parts_.ports.dialogs, this);
        logViewer_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logViewer_->show();
    logViewer_->raise();
    logViewer_->activateWindow();
}

void TFormPrincipal::AbrirManualPagina1() {
    operations::AbrirManual("1", parts_.ports.dialogs);
}

void TFormPrincipal::TimerControlPeticionesTimer() {
    if (working_ || driver().busy()) return;
    runWork([this] { return driver().poll(); });
}

void TFormPrincipal::JvClockCambioFechaTick() {
    if (working_ || driver().busy()) return;
    const std::optional<TimePoint> due = driver().nextAlarm();
    // A reload that could not move its alarm on does not run again for the same time.
    if (!due || due == fired_ || std::chrono::system_clock::now() < *due) return;
    fired_ = due;
    runWork([this] { return driver().reload(); });
}

void TFormPrincipal::runWork(const std::function<bool()>& work) {
    working_ = true;
    TimerControlPeticiones.stop();
    setWorkEnabled(false);
    parts_.ports.listening.MostrarEscucha(false);
    bool escucharDespues = true;
    try {
        escucharDespues = work();
    } catch (const std::exception& e) {
        mostrarError(e.what());
    } catch (...) {
        mostrarError("Error desconocido");
    }
    parts_.ports.progress.setLabel("");
    parts_.ports.progress.setBarVisible(false);
    working_ = false;
    setWorkEnabled(true);
    refreshDashboard();
    if (escucharDespues) escuchar();
    if (closeRequested_) close();
}

void TFormPrincipal::refreshDashboard() {
    std::vector<requests::AgentStatus> estados;
    if (guarded(parts_.log, parts_.ports.dialogs, [&] { estados = driver().agentStatus(); }))
        dashboard_->mostrar(estados);
}

void TFormPrincipal::mostrarError(const std::string& message) {
    mostrarErrorGeneral(parts_.log, parts_.ports.dialogs, message);
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    if (working_) {
        // The work running underneath this call must finish first; the window closes then.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    TimerControlPeticiones.stop();
    JvClockCambioFecha.stop();
    if (logViewer_) logViewer_->close();
    parts_.datos.cerrarTodo();
    event->accept();
}

bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        VerFicheroLog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace v5::gui
