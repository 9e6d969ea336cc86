/*
 * Builds a panel of counts with one line per staged kind, and runs the synchronisation, the
 * counts, the import and the detail window from its buttons. Each showing started by the program
 * queues a synchronisation, which sets the tablet count the detail window is opened with and then
 * refreshes the counts. `working_` blocks re-entry and, through `setWorking`, disables every
 * button while a long operation runs. For that time the progress port is lent to the screen's own
 * label and bar by `LentProgress`. The listening interval is saved once per showing, by the close
 * button or by the destructor, whichever comes first.
 */
#include "gui/IgesScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

#include "gui/ErrorDisplay.h"
#include "gui/IgesDetailDialog.h"
#include "gui/ScreenWidgets.h"
#include "gui/UpdateScreen.h"
#include "operations/IgesOperation.h"

namespace v5::gui {

namespace {

// `fromStdString` reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// One line of the counts panel: entry i of `kKinds` fills `rows_[i]`, sits on grid line i+1 and
// names its labels with the suffix i+1.
struct KindDecl {
    iges::Kind kind;
    const char* caption;    // the row's label
    const char* checkName;  // its box, ticked and disabled
    const char* imageName;  // the error image
    int tab;                // the detail window's tab it opens
};

// The constructor's loop reads these by the index of `rows_` (4 entries), so the count here must
// match `rows_`. Each tab number must match the detail window's tab for that kind.
constexpr KindDecl kKinds[] = {
    {iges::Kind::Clientes, "CLIENTES", "CheckBoxClientes", "ImgErrorClientes", 0},
    {iges::Kind::AgendaNotas, "NOTAS AGENDA", "CheckBoxAgenda", "ImgErrorAgenda", 1},
    {iges::Kind::Cabeceras, "VENTAS", "CheckBoxVentas", "ImgErrorVentas", 2},
    {iges::Kind::DocumentosCobro, "COBROS", "CheckBoxCobros", "ImgErrorCobros", 3},
};

// Converted with `fromUtf8` because of the inverted exclamation marks. The trailing spaces
// separate it from the duration text appended in `importar`.
const char* const kTerminado = "¡¡  P R O C E S O   T E R M I N A D O  !!        ";

// The progress port shows on the screen's own label and bar while the screen works, and on
// the window's again afterwards.
class LentProgress {
public:
    // Keeps the port's current label and bar before attaching the screen's. The bar may be
    // nullptr, as `sincronizar` passes.
    LentProgress(QtProgressOutput& progress, QLabel* label, QProgressBar* bar)
        : progress_(progress), label_(progress.label()), bar_(progress.bar()) {
        progress_.attach(label, bar);
    }
    // Runs at scope exit even when the operation throws. It clears the screen's label and flushes,
    // so nothing is left half-shown, and then hands the port back to the saved widgets.
    ~LentProgress() {
        progress_.setLabel("");
        progress_.flush();
        progress_.attach(label_, bar_);
    }
    // A copy would restore the saved widgets twice.
    LentProgress(const LentProgress&) = delete;
    LentProgress& operator=(const LentProgress&) = delete;

private:
    QtProgressOutput& progress_;
    QLabel* label_;
    QProgressBar* bar_;
};

}  // namespace

TFormActualizacion_iGes::TFormActualizacion_iGes(ScreenHost& host, QWidget* parent) : Screen(host, parent) {
    setObjectName(QStringLiteral("TFormActualizacion_iGes"));
    setWindowTitle(QStringLiteral("Sincronización Manual"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(screenTitle(this));

    auto* body = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("Proceso de importación iGes :\n\n"
                                           "1º) Se sincronizan las tabletas iGes con iGesPC.\n\n"
                                           "2º) Se incorporan en tablas temporales de Kelmora5 SQL\n"
                                           "los datos recibidos.\n\n"
                                           "3º) Se validan los datos temporales y se traspasan\n"
                                           "a sus tablas correspondientes."),
                            this);
    note->setObjectName(QStringLiteral("LabelNota"));
    note->setFrameShape(QFrame::StyledPanel);
    note->setContentsMargins(8, 6, 8, 6);
    note->setStyleSheet(QStringLiteral("color: #800000;"));
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(note);

    auto* counts = new QFrame(this);
    counts->setObjectName(QStringLiteral("PanelRegistros"));
    counts->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(counts);
    grid->setHorizontalSpacing(10);
    // Column 0 holds the check boxes, so the headings start at column 1.
    int column = 1;
    for (const char* heading : {"Total Reg.", "Reg. Ptes.", "Reg. Act."}) {
        auto* h = new QLabel(QString::fromLatin1(heading), counts);
        h->setAlignment(Qt::AlignCenter);
        h->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid->addWidget(h, 0, column++);
    }
    // One icon, shared by all four error buttons.
    const QIcon image = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const KindDecl& d = kKinds[i];
        const QString n = QString::number(i + 1);
        KindRow& row = rows_[i];
        row.kind = d.kind;
        // Every kind is always imported.
        auto* box = new QCheckBox(QString::fromLatin1(d.caption), counts);
        box->setObjectName(QString::fromLatin1(d.checkName));
        box->setChecked(true);
        box->setEnabled(false);
        // Named `LabelTotalReg_1` to `_4` by n, and shows "0" until the first count.
        row.total = countLabel(QStringLiteral("LabelTotalReg_") + n, QStringLiteral("0"), 90, counts);
        row.pending = countLabel(QStringLiteral("LabelRegPtes_") + n, QStringLiteral("0"), 90, counts);
        row.imported = countLabel(QStringLiteral("LabelRegAct_") + n, QStringLiteral("0"), 90, counts);
        row.error = new QToolButton(counts);
        row.error->setObjectName(QString::fromLatin1(d.imageName));
        row.error->setIcon(image);
        row.error->setAutoRaise(true);
        row.error->setToolTip(QStringLiteral("Ver los registros con error"));
        // Shown only by `showErrors` when the kind has rows in error.
        row.error->hide();
        // The tab is captured by value, so each image opens its own kind's tab; for example the
        // VENTAS image opens tab 2.
        connect(row.error, &QToolButton::clicked, this, [this, tab = d.tab] { abrirDetalle(tab); });
        const int line = static_cast<int>(i) + 1;
        grid->addWidget(box, line, 0);
        grid->addWidget(row.total, line, 1);
        grid->addWidget(row.pending, line, 2);
        grid->addWidget(row.imported, line, 3);
        grid->addWidget(row.error, line, 4);
    }
    // Reserves the width of the error images, which are hidden until errors appear.
    grid->setColumnMinimumWidth(4, 30);
    body->addWidget(counts, 1);
    layout->addLayout(body);

    auto* actions = new QHBoxLayout;
    syncButton_ = new QPushButton(QStringLiteral("Sincronizar"), this);
    syncButton_->setObjectName(QStringLiteral("btnSincronizar"));
    syncButton_->setMinimumSize(160, 36);
    syncButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(syncButton_, &QPushButton::clicked, this, [this] { sincronizar(); });
    importButton_ = new QPushButton(QStringLiteral("Importar"), this);
    importButton_->setObjectName(QStringLiteral("BotonActualizar_iGes"));
    importButton_->setMinimumSize(160, 36);
    importButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    connect(importButton_, &QPushButton::clicked, this, [this] { importar(); });
    detailButton_ = new QToolButton(this);
    detailButton_->setObjectName(QStringLiteral("SpeedButton1"));
    detailButton_->setText(QStringLiteral("Detalle"));
    detailButton_->setToolTip(QStringLiteral("Ver el detalle de los datos a importar"));
    detailButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    detailButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailButton_->setMinimumHeight(36);
    // Opens on the first tab (Clientes).
    connect(detailButton_, &QToolButton::clicked, this, [this] { abrirDetalle(0); });
    actions->addWidget(syncButton_);
    actions->addWidget(importButton_);
    actions->addWidget(detailButton_);
    actions->addStretch();
    layout->addLayout(actions);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("LabelInfo"));
    info2_ = new QLabel(this);
    info2_->setObjectName(QStringLiteral("LabelInfo2"));
    info2_->setStyleSheet(QStringLiteral("font-weight: bold; color: #1f3c88;"));
    info3_ = new QLabel(this);
    info3_->setObjectName(QStringLiteral("LabelInfo3"));
    info3_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBarRegistros"));
    bar_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{info_, info2_, info3_, bar_}) layout->addWidget(w);

    auto* interval = new QHBoxLayout;
    const QString hint = QStringLiteral(
        "Fecuencia de muestreo de las peticiones de envío y\nrecepción de datos realizadas por las tabletas.");
    auto* caption = new QLabel(QStringLiteral("Escuchar peticiones de datos cada..."), this);
    seconds_ = new QSpinBox(this);
    seconds_->setObjectName(QStringLiteral("JvSpinEditCadaSegundos"));
    // Zero seconds is excluded. The 60 only stands until `showEvent` loads the stored interval.
    seconds_->setRange(1, std::numeric_limits<int>::max());
    seconds_->setValue(60);
    auto* unit = new QLabel(QStringLiteral("Segundos"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{caption, seconds_, unit}) {
        w->setToolTip(hint);
        interval->addWidget(w);
    }
    interval->addStretch();
    layout->addLayout(interval);
    layout->addStretch();

    auto* bottom = new QHBoxLayout;
    logLink_ = logLinkLabel(this, this);
    closeButton_ = closeScreenButton(this);
    // Closing is refused while an operation runs. The interval is saved before going back.
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (working_) return;
        saveInterval();
        this->host().IrAtras(this);
    });
    bottom->addWidget(logLink_);
    bottom->addStretch();
    bottom->addWidget(closeButton_);
    layout->addLayout(bottom);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("TimerRefresh"));
    // Fires once, 100 ms after each showing, to repaint the screen.
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(100);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { update(); });
}

// `saveInterval`'s flag makes this call a no-op when the close button has already saved.
TFormActualizacion_iGes::~TFormActualizacion_iGes() {
    // Closed by the window rather than by its own button: the interval is kept all the same.
    saveInterval();
}

// Writes at most once per showing: the flag is re-armed in `showEvent`. The in-memory agent
// setting is changed first. If writing the setting fails, the failure is logged with the time, the
// operator is not told, and the in-memory value stays changed.
void TFormActualizacion_iGes::saveInterval() {
    if (intervalSaved_) return;
    intervalSaved_ = true;
    operations::Server& server = host().server();
    server.agentes.general.ActualizarCada_Segundos = seconds_->value();
    // The request timer takes it at the next loading of the agent list.
    try {
        server.settings.writeControlPeticionesCadaXSegundos(server.prefijo(), seconds_->value());
    } catch (const std::exception& e) {
        host().ports().log.add(ports::nowText() + "   Error al guardar la configuración: ", e.what());
    }
}

// Spontaneous shows, which the window system sends for example when the window is restored,
// neither reload the interval nor resynchronise; only shows by the program do.
void TFormActualizacion_iGes::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (event->spontaneous()) return;
    seconds_->setValue(host().server().agentes.general.ActualizarCada_Segundos);
    intervalSaved_ = false;
    refreshTimer_->start();
    // After the showing has finished: the screen is on view while the tablets synchronise.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The queued call runs after `showEvent` returns. `processEvents` then lets the screen
            // paint before the synchronisation blocks the thread.
            QApplication::processEvents();
            sincronizar();
        },
        Qt::QueuedConnection);
}

// A left-button release on the log link opens the log file and is consumed; every other event goes
// to the base filter.
bool TFormActualizacion_iGes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == logLink_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        host().VerFicheroLog();
        return true;
    }
    return Screen::eventFilter(watched, event);
}

// The close button is disabled too, so the screen cannot be left in the middle of an operation.
void TFormActualizacion_iGes::setWorking(bool working) {
    working_ = working;
    for (QWidget* w : std::initializer_list<QWidget*>{syncButton_, importButton_, detailButton_, closeButton_})
        w->setEnabled(!working);
    for (KindRow& row : rows_) row.error->setEnabled(!working);
}

void TFormActualizacion_iGes::sincronizar() {
    if (working_) return;
    setWorking(true);
    // Counted before the core is called, so a synchronisation that finds no tablets still counts.
    ++synchronisations_;
    {
        // The inner scope hands the progress port back before `info_` is overwritten with the
        // tablet count. The port is lent without a bar.
        LentProgress lent(host().guiPorts().progress, info_, nullptr);
        // A missing program is said by the core; the count is then 0.
        numeroTabletas_ = operations::syncIges(host().server()).synchronised;
    }
    info_->setText(QStringLiteral("Tabletas sincronizadas: ") + QString::number(numeroTabletas_));
    refreshCounts();
    setWorking(false);
}

// Rows are matched by kind, not position, so the order of `counts.kinds` does not matter. A kind
// absent from the counts keeps its previous labels. Only the total and pending columns change; the
// imported column keeps the last import's figure.
void TFormActualizacion_iGes::refreshCounts() {
    guarded(host().ports().log, host().guiPorts().dialogs, [this] {
        const operations::IgesCounts counts = operations::countIges(host().server());
        for (KindRow& row : rows_)
            for (const iges::KindCount& c : counts.kinds) {
                if (c.table->kind != row.kind) continue;
                row.total->setText(recordCountText(c.rows));
                showErrors(row, c.inError);
            }
    });
}

// The pending column shows the rows in error. The error image shows for any non-zero count, for
// example 3, and hides at 0.
void TFormActualizacion_iGes::showErrors(KindRow& row, long long errors) {
    row.pending->setText(recordCountText(errors));
    row.error->setVisible(errors != 0);
}

void TFormActualizacion_iGes::importar() {
    if (working_) return;
    setWorking(true);
    info2_->clear();
    info3_->clear();
    bar_->show();
    operations::IgesImportReport report;
    {
        LentProgress lent(host().guiPorts().progress, info3_, bar_);
        operations::IgesImportOptions options;
        options.screenTexts = true;
        // Each step's text goes to `info2_`, and `processEvents` repaints it while the import
        // blocks the thread. The bar and detailed progress go to `info3_` and `bar_` through the
        // lent port.
        options.onStep = [this](const std::string& text) {
            info2_->setText(q(text));
            QApplication::processEvents();
        };
        report = operations::importIges(host().server(), options);
    }
    bar_->hide();
    setWorking(false);
    // The bar is already hidden and the buttons re-enabled before the message shows.
    if (!report.failure.empty()) {
        // Logged by the core; the counts stay as they were.
        host().guiPorts().dialogs.showMessage(report.failure);
        return;
    }
    info2_->setText(QString::fromUtf8(kTerminado) + q(operations::igesDurationText(report.elapsed)));
    info3_->clear();
    // Per kind, the total becomes the count before the import, the imported column the rows taken
    // in, and the pending column the errors left.
    for (const operations::IgesKindResult& k : report.kinds)
        for (KindRow& row : rows_) {
            if (row.kind != k.kind) continue;
            row.total->setText(recordCountText(k.before));
            row.imported->setText(recordCountText(k.imported()));
            showErrors(row, k.errorsAfter);
        }
}

// The dialog lives on the stack and runs modally, so capturing by reference in the lambda is fine.
// It offers the tablet count from the last synchronisation. The counts are refreshed afterwards
// even when `guarded` returns from a failure.
void TFormActualizacion_iGes::abrirDetalle(int pestania) {
    if (working_) return;
    guarded(host().ports().log, host().guiPorts().dialogs, [&] {
        TFormDetalle_iGes detalle(host(), this);
        detalle.Inicializar(numeroTabletas_, pestania);
        detalle.exec();
    });
    // Rows may have been corrected or deleted there.
    refreshCounts();
}

// The screen is created with the given parent, which then owns it.
ScreenFactory igesScreenFactory() {
    return [](ScreenHost& host, QWidget* parent) -> Screen* { return new TFormActualizacion_iGes(host, parent); };
}

}  // namespace v5::gui
