/*
 * Implements the manual update screen: a column of agent frames, three update panels (masters,
 * articles, clients) built from one static table, and the controls that run an update. Choosing an
 * agent, the day, a database box or a panel asks `operations::preview` for the shown panel's
 * counts and writes them into its labels. ACTUALIZAR builds an `UpdateRunRequest` from the ticked
 * agents and data-set boxes and calls `operations::runUpdate`, with every widget in
 * `lockedWhileRunning_` disabled for the duration. The agents' `ActualizaSN` and
 * `estado.ActualizarTodoSN` live in the server object and are written straight from the check
 * boxes. `counters_` is attached to the host's counters port only while the screen is shown. The
 * first show picks the masters panel and arms a one-shot timer that selects the first agent.
 */
#include "gui/UpdateScreen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "gui/Dialogs.h"
#include "gui/ScreenWidgets.h"
#include "operations/LoadOperation.h"
#include "operations/Previews.h"

namespace v5::gui {

using operations::UpdatePanel;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Colours for the ticked and unticked data-set boxes, the full-update box off and on, the Firebird
// box after a completed run, and the current agent's frame.
const QColor kTicked(0xFF, 0x80, 0x40);
const QColor kUnticked(Qt::gray);
const QColor kFullOff(Qt::red);
const QColor kFullOn(0x00, 0x80, 0x00);
const QColor kCompleted(0x57, 0xB0, 0x22);
const QColor kCurrentAgent(0xd6, 0xe6, 0xff);

// The colour a label or box draws its text in.
void paintText(QWidget* widget, const QColor& colour) {
    // Both text roles are set, so the colour shows whichever one the widget's style draws its text
    // with.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

struct RowDecl {
    const char* suffix;      // the count labels' suffix
    const char* caption;     // the row's label
    const char* switchName;  // the loader switch of the data sets the box covers
    const char* helpTitle;   // the help button beside it (null none)
    const char* helpText;
};

// One panel of the screen; its name fields become the object names of the widgets that
// `buildPanel` creates.
struct PanelDecl {
    UpdatePanel panel;
    const char* toggleName;
    const char* toggleText;
    const char* frameName;
    const char* caption;
    const char* titleText;            // fcLabelTituloBoton
    std::array<const char*, 4> note;  // the description's lines
    const char* fullUpdateName;
    const char* confirmFiles;  // "Ficheros de ..." of the full-update question
    const char* updateName;
    std::vector<RowDecl> rows;
};

const char* const kAyudaClientes =
    "En el Proceso de Actualización de Clientes se Actualizarán las siguientes Tablas:\r\n\r\n"
    "          [CLIENTES]\r\n          [CONTACTOS]\r\n          [DIRECCIONES ENVÍO]\r\n"
    "          [NOTAS DE CLIENTES]\r\n          [RUTAS]\r\n          [COMPETENCIA].";
const char* const kAyudaPromociones =
    "En el Proceso de Actualización de las Promociones se Actualizarán las siguientes Tablas:\r\n\r\n"
    "          [PROMOCIONES]\r\n          [ARTICULOS PROMOCIONADOS]\r\n          [ARTICULOS REGALOS]";

// Built once, on the first call. The order must follow `UpdatePanel`'s values, because `declOf`
// indexes the array with them.
const std::array<PanelDecl, 3>& panelDecls() {
    static const std::array<PanelDecl, 3> decls = {{
        {.panel = UpdatePanel::Masters,
         .toggleName = "BotonMaestros",
         .toggleText = "M A E S T R O S",
         .frameName = "PanelMaestros",
         .caption = "Ficheros Maestros:",
         .titleText = "              Ficheros:   MAESTROS",
         .note = {"Este proceso cargará en las", "B.D. del Pc Servidor, TODOS", "los datos de las TABLAS",
                  "MAESTRAS que se indiquen."},
         .fullUpdateName = "CheckBoxActualizarTodo",
         .confirmFiles = "Ficheros de Maestros",
         .updateName = "BotonActualizar_MAESTROS",
         .rows = {{"Empresas", "EMPRESAS", "EmpresasSN", nullptr, nullptr},
                  {"Agentes", "AGENTES", "AgentesSN", nullptr, nullptr},
                  {"RutasAgentes", "RUTAS AGENTES", "RutasAgentesSN", nullptr, nullptr},
                  {"Almacenes", "ALMACENES", "AlmacenesSN", nullptr, nullptr},
                  {"Tarifas", "TARIFAS", "TarifasSN", nullptr, nullptr},
                  {"SeriesDocumentos", "SERIES DOCUMENTOS", "SeriesSN", nullptr, nullptr}}},
        {.panel = UpdatePanel::Articles,
         .toggleName = "BotonArticulos",
         .toggleText = "A R T Í C U L O S",
         .frameName = "PanelArticulos",
         .caption = "Ficheros Artículos:",
         .titleText = "              Ficheros:   ARTÍCULOS",
         .note = {"Este proceso cargará en las", "B.D. del Pc Servidor, TODOS", "los datos de las TABLAS DE",
                  "ARTÍCULOS que se indiquen."},
         .fullUpdateName = "ActualizarTodos_ARTICULOS",
         .confirmFiles = "Ficheros de Artículos",
         .updateName = "BotonActualizar_ARTICULOS",
         .rows = {{"Familias", "FAMILIAS", "FamiliasSN", nullptr, nullptr},
                  {"Articulos", "ARTÍCULOS", "ArticulosSN", nullptr, nullptr},
                  {"TarifasArticulos", "TARIFAS ARTÍCULOS", "TarifasArticulosSN", nullptr, nullptr}}},
        {.panel = UpdatePanel::Clients,
         .toggleName = "BotonClientes",
         .toggleText = "C L I E N T E S",
         .frameName = "PanelClientes",
         .caption = "Ficheros Clientes:",
         .titleText = "              Ficheros:   CLIENTES",
         .note = {"Este proceso cargará en las", "B.D. del Pc Servidor, TODOS", "los datos de las TABLAS DE",
                  "CLIENTES que se indiquen."},
         .fullUpdateName = "ActualizarTodos_CLIENTES",
         .confirmFiles = "Ficheros de Clientes",
         .updateName = "BotonActualizar_CLIENTES",
         .rows = {{"Clientes", "CLIENTES", "ClientesSN", "Notas sobre: TABLA CLIENTES", kAyudaClientes},
                  {"Consumos", "CONSUMOS", "ConsumosSN", nullptr, nullptr},
                  {"HistoricoVentas", "HISTÓRICO VENTAS", "HistoricoVentasSN", nullptr, nullptr},
                  {"Promociones", "PROMOCIONES", "PromocionesSN", "Notas sobre: TABLA PROMOCIONES", kAyudaPromociones},
                  {"PreciosEspArticulos", "PRECIOS ESP. ARTICULOS", "PreciosEspArticulosSN", nullptr, nullptr},
                  {"PreciosEspFamilias", "PRECIOS ESP. FAMILIAS", "PreciosEspFamiliasSN", nullptr, nullptr}}},
    }};
    return decls;
}

const PanelDecl& declOf(UpdatePanel p) {
    // `p` must be one of the three declared panels.
    return panelDecls()[static_cast<std::size_t>(p)];
}

QString lines(const std::array<const char*, 4>& text) {
    // Joins the four lines with an empty line between each pair.
    QStringList out;
    for (const char* line : text) out << QString::fromUtf8(line);
    return out.join(QStringLiteral("\n\n"));
}

const char* const kFullUpdateTitle = "  A c t u a l  i z a r    T o d o";
const char* const kFullUpdateHint =
    "Si se marca esta opción, se volverán a traspasar todos los datos.\n"
    "Este proceso puede tardar entre 15 y 20 mínutos a la hora de\n"
    "cargarlo en la Tablet.";

std::string fullUpdateQuestion(const char* files) {
    // `files` names the table group in both the opening sentence and the question.
    return std::string("Si se activa esta opción, se eliminarán todas las Tablas de los ") + files +
           ".\r\n\r\nSegún la cantidad de Registros a Actualizar, este proceso puede tardar varios minutos.\r\n\r\n"
           "Si continua con la Actualización Total, se creará Copia de Seguridad de la Base de Datos.\r\n\r\n"
           "¿ Desea Continuar con la Actualización Total de las Tablas ?";
}

}  // namespace

// Groups digits in threes with a dot from the right. For example, 1234567 gives inserts at 4 and
// then 1, which yields "1.234.567"; 999 stays "999"; -4500 gives "-4.500".
QString recordCountText(long long count) {
    if (count == 0) return QStringLiteral("0");
    QString digits = QString::number(count < 0 ? -count : count);
    for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar('.'));
    return count < 0 ? QChar('-') + digits : digits;
}

TFormActualizacion::TFormActualizacion(ScreenHost& host, QWidget* parent) : Screen(host, parent) {
    setObjectName(QStringLiteral("TFormActualizacion"));
    setWindowTitle(QStringLiteral("Sincronización Manual / Carga Inicial"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(screenTitle(this));

    auto* body = new QHBoxLayout;
    body->addWidget(buildAgentColumn());

    // The panel choice, the day, the current agent, then the visible panel.
    auto* right = new QVBoxLayout;
    auto* choices = new QHBoxLayout;
    // Exclusive, so checking one toggle unchecks the other two.
    panelButtons_ = new QButtonGroup(this);
    panelButtons_->setExclusive(true);
    for (const PanelDecl& d : panelDecls()) {
        auto* toggle = new QPushButton(QString::fromUtf8(d.toggleText), this);
        toggle->setObjectName(QString::fromLatin1(d.toggleName));
        toggle->setCheckable(true);
        toggle->setMinimumHeight(32);
        panelButtons_->addButton(toggle);
        choices->addWidget(toggle);
        panel(d.panel).toggle = toggle;
        // Each toggle captures its own panel value, so it shows only its own panel.
        connect(toggle, &QPushButton::clicked, this, [this, p = d.panel] { showPanel(p); });
        lockedWhileRunning_.push_back(toggle);
    }
    choices->addSpacing(20);
    auto* dayCaption = new QLabel(QStringLiteral("Día Reparto"), this);
    choices->addWidget(dayCaption);
    dayList_ = new QComboBox(this);
    dayList_->setObjectName(QStringLiteral("ComboBoxDIA_Reparto"));
    // Index 0 to 7 becomes day 1 to 8 through `dayNumber`; "Toda la Semana" is 8.
    dayList_->addItems({QStringLiteral("Lunes"), QStringLiteral("Martes"), QStringLiteral("Miércoles"),
                        QStringLiteral("Jueves"), QStringLiteral("Viernes"), QStringLiteral("Sabado"),
                        QStringLiteral("Domingo"), QStringLiteral("Toda la Semana")});
    // A new day means a new count; `showPreview` returns early until an agent is current.
    connect(dayList_, &QComboBox::currentIndexChanged, this, [this] { showPreview(); });
    lockedWhileRunning_.push_back(dayList_);
    choices->addWidget(dayList_);
    choices->addStretch();
    right->addLayout(choices);

    agentLabel_ = new QLabel(this);
    agentLabel_->setObjectName(QStringLiteral("LabelAgente"));
    agentLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    pathLabel_ = new QLabel(this);
    pathLabel_->setObjectName(QStringLiteral("LabelRutaDB"));
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panelTitle_ = new QLabel(this);
    panelTitle_->setObjectName(QStringLiteral("fcLabelTituloBoton"));
    panelTitle_->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #1f3c88;"));
    right->addWidget(agentLabel_);
    right->addWidget(pathLabel_);
    right->addWidget(panelTitle_);
    // All three frames are built and added now; `showPanel` only changes which one is visible.
    for (const PanelDecl& d : panelDecls()) {
        buildPanel(d.panel);
        right->addWidget(panel(d.panel).frame);
    }
    // What the screen is for, under the panel.
    auto* note = new QLabel(
        lines({"La actualización manual, solamente se deberá realizar",
               "para una CARGA INICIAL,  las  demás  sincronizaciones",
               "se  realizarán de forma automática al recibir una petición", "de cualquier dato desde la tablet."}),
        this);
    note->setObjectName(QStringLiteral("LabelNota"));
    note->setFrameShape(QFrame::StyledPanel);
    note->setContentsMargins(8, 6, 8, 6);
    note->setStyleSheet(QStringLiteral("color: #800000;"));
    right->addWidget(note, 0, Qt::AlignLeft);
    right->addStretch();

    auto* bottom = new QHBoxLayout;
    // The screen filters the link's events itself, so its `eventFilter` opens the log on a left
    // click.
    logLink_ = logLinkLabel(this, this);
    closeButton_ = closeScreenButton(this);
    connect(closeButton_, &QPushButton::clicked, this, [this] { this->host().IrAtras(this); });
    lockedWhileRunning_.push_back(closeButton_);
    bottom->addWidget(logLink_);
    bottom->addStretch();
    bottom->addWidget(closeButton_);
    right->addLayout(bottom);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);

    // Started on the first show: 100 ms later the first agent is selected, which makes the first
    // count.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName(QStringLiteral("TimerRefresh"));
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(100);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        // With no agents, nothing is selected and no count is made.
        if (!agentFrames_.empty()) setCurrentAgent(0);
    });
}

TFormActualizacion::~TFormActualizacion() {
    // Detaches on destruction as well as in `hideEvent`.
    host().guiPorts().counters.detach();
}

QWidget* TFormActualizacion::buildAgentColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(230);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    // One panel per agent, as the agent list holds them.
    auto* scroll = new QScrollArea(column);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    agentGrid_ = new QWidget(scroll);
    agentGrid_->setObjectName(QStringLiteral("DBCtrlGridTabletas"));
    auto* grid = new QVBoxLayout(agentGrid_);
    grid->setSpacing(4);
    // The frames mirror the list as it stands now. Each handler holds a row index `i` and reaches
    // the row with `at(i)`, so the list must keep its order and size while the screen lives.
    auto& rows = host().server().agentes.agentes.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* frame = new QFrame(agentGrid_);
        frame->setObjectName(QStringLiteral("PanelTableta_") + q(rows[i].Codigo));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        // The `agentRow` property on the frame and its three labels lets `eventFilter` turn a
        // click on any of them into a current-agent change.
        frame->setProperty("agentRow", static_cast<int>(i));
        frame->installEventFilter(this);
        auto* f = new QGridLayout(frame);
        auto* tableta = new QLabel(QStringLiteral("Tableta:"), frame);
        auto* code = new QLabel(q(rows[i].Codigo), frame);
        code->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto* name = new QLabel(q(rows[i].Nombre), frame);
        name->setToolTip(name->text());
        auto* box = new QCheckBox(QStringLiteral("Actualizar"), frame);
        box->setObjectName(QStringLiteral("DBCheckBoxActualizar"));
        // Ticked only when `ActualizaSN` is 1.
        box->setChecked(rows[i].ActualizaSN == 1);
        connect(box, &QCheckBox::toggled, this,
                [this, i](bool on) { host().server().agentes.agentes.rows().at(i).ActualizaSN = on ? 1 : 0; });
        // `clicked` fires only for the operator's clicks, unlike `toggled`, and also makes this
        // agent current.
        connect(box, &QCheckBox::clicked, this, [this, i] { setCurrentAgent(static_cast<int>(i)); });
        for (QLabel* l : {tableta, code, name}) {
            l->setProperty("agentRow", static_cast<int>(i));
            l->installEventFilter(this);
        }
        f->addWidget(tableta, 0, 0);
        f->addWidget(code, 0, 1);
        f->addWidget(box, 0, 2, Qt::AlignRight);
        f->addWidget(name, 1, 0, 1, 3);
        grid->addWidget(frame);
        agentFrames_.push_back(frame);
    }
    grid->addStretch();
    scroll->setWidget(agentGrid_);
    layout->addWidget(scroll, 1);
    // The whole grid is disabled during a run, so neither the boxes nor the frames can be used.
    lockedWhileRunning_.push_back(agentGrid_);

    currentCode_ = new QLineEdit(column);
    currentCode_->setObjectName(QStringLiteral("kvDBEditCodigo"));
    // Hidden; `setCurrentAgent` keeps the current agent's code in it.
    currentCode_->hide();

    firebirdBox_ = new QCheckBox(QStringLiteral("B. D.  F i r e b i r d"), column);
    firebirdBox_->setObjectName(QStringLiteral("CheckBox_BD_FDB"));
    // Firebird starts ticked and SQLite unticked; `showPreview` and `requestFor` read both boxes.
    firebirdBox_->setChecked(true);
    sqliteBox_ = new QCheckBox(QStringLiteral("B. D.  S Q L i t e"), column);
    sqliteBox_->setObjectName(QStringLiteral("CheckBox_DB_SQLITE"));
    for (QCheckBox* box : {firebirdBox_, sqliteBox_}) {
        box->setStyleSheet(QStringLiteral("font-weight: bold;"));
        // Which database the counts are made on follows the boxes.
        connect(box, &QCheckBox::clicked, this, [this] { showPreview(); });
        layout->addWidget(box);
        lockedWhileRunning_.push_back(box);
    }
    return column;
}

void TFormActualizacion::buildPanel(UpdatePanel p) {
    const PanelDecl& d = declOf(p);
    PanelWidgets& w = panel(p);
    w.frame = new QFrame(this);
    w.frame->setObjectName(QString::fromLatin1(d.frameName));
    w.frame->setFrameShape(QFrame::StyledPanel);
    // Hidden until `showPanel` picks this panel.
    w.frame->hide();
    auto* layout = new QVBoxLayout(w.frame);
    auto* caption = new QLabel(QString::fromUtf8(d.caption), w.frame);
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(caption);

    auto* body = new QHBoxLayout;
    auto* note = new QLabel(lines(d.note), w.frame);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setFixedWidth(170);
    note->setWordWrap(true);
    body->addWidget(note);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    // The headings take columns 1 to 3; column 0 holds the data-set boxes and column 4 holds the
    // help buttons.
    int column = 1;
    for (const char* heading : {"Total Reg.", "Reg. Ptes.", "Reg. Act."}) {
        auto* h = new QLabel(QString::fromLatin1(heading), w.frame);
        h->setAlignment(Qt::AlignCenter);
        h->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid->addWidget(h, 0, column++);
    }
    int line = 1;
    for (const RowDecl& r : d.rows) {
        const QString suffix = QString::fromLatin1(r.suffix);
        DataSetRow row;
        // `requestFor` matches the switch name against the loader catalogue to find what an
        // unticked box skips.
        row.switchName = r.switchName;
        row.box = new QCheckBox(QString::fromUtf8(r.caption), w.frame);
        row.box->setObjectName(QStringLiteral("CheckBox") + suffix);
        row.box->setChecked(true);
        // Boxes start ticked and painted; `toggled` repaints them on any change, including changes
        // made in code.
        paintText(row.box, kTicked);
        connect(row.box, &QCheckBox::toggled, row.box,
                [box = row.box](bool on) { paintText(box, on ? kTicked : kUnticked); });
        // The count labels' names end in "_" plus the suffix, for example LabelTotalReg_Empresas.
        // `showPreview` finds rows by that ending, so the suffix must equal the name the preview
        // reports.
        row.total = countLabel(QStringLiteral("LabelTotalReg_") + suffix, QStringLiteral("000 Reg."), 78, w.frame);
        row.pending = countLabel(QStringLiteral("LabelRegPtes_") + suffix, QStringLiteral("000 Reg."), 78, w.frame);
        row.written = countLabel(QStringLiteral("LabelRegAct_") + suffix, QStringLiteral("000 Reg."), 78, w.frame);
        grid->addWidget(row.box, line, 0);
        grid->addWidget(row.total, line, 1);
        grid->addWidget(row.pending, line, 2);
        grid->addWidget(row.written, line, 3);
        // Only the Clientes and Promociones rows declare a help title, so only they get a "?"
        // button.
        if (r.helpTitle) {
            auto* help = new QPushButton(QStringLiteral("?"), w.frame);
            help->setObjectName(QStringLiteral("BotonAyuda") + suffix);
            help->setFixedWidth(28);
            help->setToolTip(QString::fromUtf8(r.helpTitle));
            connect(help, &QPushButton::clicked, this,
                    [this, title = r.helpTitle, text = r.helpText] { showHelp(title, text); });
            grid->addWidget(help, line, 4);
        }
        w.rows.push_back(row);
        ++line;
    }
    // The clients panel adds an italic note spanning all five columns below its last row.
    if (p == UpdatePanel::Clients) {
        auto* approx =
            new QLabel(QStringLiteral("según configuración se mostrarán los Registros Aproximados."), w.frame);
        approx->setStyleSheet(QStringLiteral("font-style: italic;"));
        grid->addWidget(approx, line, 0, 1, 5);
    }
    body->addLayout(grid, 1);
    layout->addLayout(body);

    auto* actions = new QHBoxLayout;
    w.fullUpdate = new QCheckBox(QStringLiteral("Actualizar Todo"), w.frame);
    w.fullUpdate->setObjectName(QString::fromLatin1(d.fullUpdateName));
    w.fullUpdate->setToolTip(QString::fromUtf8(kFullUpdateHint));
    w.fullUpdate->setStyleSheet(QStringLiteral("font-weight: bold;"));
    paintText(w.fullUpdate, kFullOff);
    connect(w.fullUpdate, &QCheckBox::toggled, w.fullUpdate,
            [box = w.fullUpdate](bool on) { paintText(box, on ? kFullOn : kFullOff); });
    // Uses `clicked`, not `toggled`, so only the operator's ticks are asked about; `runUpdate`
    // unticking the box raises no question.
    connect(w.fullUpdate, &QCheckBox::clicked, this, [this, p](bool ticked) { fullUpdateClicked(p, ticked); });
    w.update = new QPushButton(QStringLiteral("ACTUALIZAR"), w.frame);
    w.update->setObjectName(QString::fromLatin1(d.updateName));
    w.update->setMinimumSize(160, 36);
    w.update->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(w.update, &QPushButton::clicked, this, [this, p] { runUpdate(p); });
    lockedWhileRunning_.push_back(w.fullUpdate);
    lockedWhileRunning_.push_back(w.update);
    actions->addWidget(w.fullUpdate);
    actions->addStretch();
    actions->addWidget(w.update);
    layout->addLayout(actions);
}

void TFormActualizacion::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // Attached on every show and detached on every hide, while the panel and timer are set up only
    // on the first show.
    host().guiPorts().counters.attach(&counters_);
    if (shownOnce_) return;
    shownOnce_ = true;
    showPanel(UpdatePanel::Masters);
    refreshTimer_->start();
}

void TFormActualizacion::hideEvent(QHideEvent* event) {
    host().guiPorts().counters.detach();
    Screen::hideEvent(event);
}

bool TFormActualizacion::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == logLink_) {
            host().VerFicheroLog();
            return true;
        }
        // Any watched widget that carries `agentRow` counts. While a run is going, the click is
        // passed on, so the current agent cannot change mid-run.
        const QVariant row = watched->property("agentRow");
        if (row.isValid() && !running_) {
            setCurrentAgent(row.toInt());
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

int TFormActualizacion::dayNumber() const {
    // Lunes gives 1 and "Toda la Semana" gives 8.
    return dayList_->currentIndex() + 1;
}

void TFormActualizacion::setCurrentAgent(int row) {
    // A row outside the frames is ignored and the current agent stays.
    if (row < 0 || row >= static_cast<int>(agentFrames_.size())) return;
    current_ = row;
    for (std::size_t i = 0; i < agentFrames_.size(); ++i) {
        QPalette p = agentFrames_[i]->palette();
        // Only the chosen frame is highlighted; the others get the screen's own window colour
        // back.
        p.setColor(QPalette::Window, static_cast<int>(i) == row ? kCurrentAgent : palette().color(QPalette::Window));
        agentFrames_[i]->setPalette(p);
    }
    currentCode_->setText(q(host().server().agentes.agentes.rows().at(static_cast<std::size_t>(row)).Codigo));
    showAgentLabels();
    showPreview();
}

void TFormActualizacion::showAgentLabels() {
    // Nothing to show before an agent is current.
    if (current_ < 0) return;
    const auto& agent = host().server().agentes.agentes.rows().at(static_cast<std::size_t>(current_));
    agentLabel_->setText(q("Tableta: " + agent.Codigo + " - " + agent.Nombre));
    pathLabel_->setText(q("Ruta B.D. = " + agent.RutaBD));
}

void TFormActualizacion::showPanel(UpdatePanel p) {
    // Panel switches are refused during a run.
    if (running_) return;
    visible_ = p;
    for (const PanelDecl& d : panelDecls()) {
        panel(d.panel).toggle->setChecked(d.panel == p);
        panel(d.panel).frame->setVisible(d.panel == p);
    }
    // Each switch clears the server's full-update flag. Only `fullUpdateClicked` or `runUpdate`
    // sets it again from a box.
    host().server().estado.ActualizarTodoSN = false;
    // Clears any message left on the progress line by an earlier count or run.
    host().guiPorts().progress.setLabel("");
    host().guiPorts().progress.flush();
    panelTitle_->setText(QString::fromUtf8(declOf(p).titleText));
    showPreview();
}

void TFormActualizacion::fullUpdateClicked(UpdatePanel p, bool ticked) {
    QCheckBox* box = panel(p).fullUpdate;
    // Ticking asks for confirmation. A false answer unticks the box, which its `toggled` handler
    // repaints red.
    if (ticked && !host().guiPorts().dialogs.AvisoError(kFullUpdateTitle, fullUpdateQuestion(declOf(p).confirmFiles)))
        box->setChecked(false);
    // The server flag follows the box's final state, so unticking also clears it.
    host().server().estado.ActualizarTodoSN = box->isChecked();
}

void TFormActualizacion::showHelp(const char* title, const char* text) {
    host().guiPorts().dialogs.AvisoError(title, text);
}

void TFormActualizacion::showPreview() {
    if (running_ || current_ < 0) return;
    PanelWidgets& w = panel(visible_);
    // The written counts belong to a run, so each new count resets them to 0.
    for (DataSetRow& row : w.rows) row.written->setText(QStringLiteral("0"));
    operations::PreviewRequest request{
        .panel = visible_,
        .agent = host().server().agentes.agentes.rows().at(static_cast<std::size_t>(current_)).Codigo,
        .firebird = firebirdBox_->isChecked(),
        .sqlite = sqliteBox_->isChecked(),
        .day = dayNumber(),
    };
    operations::PreviewResult result;
    // A thrown `std::exception` becomes the result's error, so it takes the same path as an error
    // the preview reports.
    try {
        result = operations::preview(host().server(), request);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    // Every row is zeroed first: rows the preview does not report show 0, and an error leaves all
    // of them at 0.
    for (DataSetRow& row : w.rows) {
        row.total->setText(QStringLiteral("0"));
        row.pending->setText(QStringLiteral("0"));
    }
    if (!result.error.empty()) {
        // The core has logged it.
        host().guiPorts().progress.setLabel("Error al contar los registros: " + result.error);
        host().guiPorts().progress.flush();
        return;
    }
    // Matching is by ending, "_" included. For example, "Articulos" matches
    // LabelTotalReg_Articulos but not LabelTotalReg_TarifasArticulos.
    for (const operations::PreviewRow& counted : result.rows) {
        const QString suffix = q(counted.name);
        for (DataSetRow& row : w.rows) {
            if (!row.total->objectName().endsWith(QChar('_') + suffix)) continue;
            // The total is grouped and the pending count is not: 12345 shows as "12.345" and
            // "12345".
            row.total->setText(recordCountText(counted.total));
            row.pending->setText(QString::number(counted.pending));
        }
    }
}

operations::UpdateRunRequest TFormActualizacion::requestFor(UpdatePanel p) {
    operations::Server& server = host().server();
    operations::UpdateRunRequest request;
    request.panel = p;
    // Every agent ticked in the column is included, not only the current one.
    for (const auto& agent : server.agentes.agentes.rows())
        if (agent.ActualizaSN == 1) request.agents.push_back(agent.Codigo);
    request.firebird = firebirdBox_->isChecked();
    request.sqlite = sqliteBox_->isChecked();
    // A box covers every data set of the loader that its switch turns on.
    const loaders::Catalogue& catalogue = operations::loadArea(operations::updatePanel(p).area).catalogue();
    // Only unticked boxes add names to `skip`, so with every box ticked the list stays empty.
    for (const DataSetRow& row : panel(p).rows) {
        if (row.box->isChecked()) continue;
        for (const loaders::DataSet& d : catalogue)
            if (d.switchName == row.switchName) request.skip.push_back(d.name);
    }
    request.day = dayNumber();
    request.full = panel(p).fullUpdate->isChecked();
    // `mark` copies the server's current `MarcarCambiosSN` setting at the moment the request is
    // built.
    request.ask = true;
    request.mark = server.estado.MarcarCambiosSN;
    // The operator's own update copies the ERP whole: it is also how an exchange database
    // changed behind the loaders' back is put right.
    request.wholeRead = true;
    return request;
}

void TFormActualizacion::setRunning(bool running) {
    running_ = running;
    // Disables or re-enables every toggle, the day list, the agent grid, the database boxes, each
    // panel's full-update box and ACTUALIZAR, and the close button.
    for (QWidget* w : lockedWhileRunning_) w->setEnabled(!running);
}

void TFormActualizacion::runUpdate(UpdatePanel p) {
    // Refuses a second run while one is going.
    if (running_) return;
    operations::Server& server = host().server();
    operations::UpdateRunRequest request = requestFor(p);
    // Each step's database path replaces the path line; `showAgentLabels` restores it after the
    // run.
    request.onStep = [this](const std::string&, db::Engine, const std::string& path) {
        pathLabel_->setText(q("Ruta B.D. = " + path));
    };
    // The server flag is set from the request before the run starts.
    server.estado.ActualizarTodoSN = request.full;
    for (DataSetRow& row : panel(p).rows) row.written->setText(QStringLiteral("0"));
    // `running_` also makes `showPanel`, `showPreview` and agent clicks return early until the run
    // ends.
    setRunning(true);
    operations::UpdateRunResult result;
    try {
        result = operations::runUpdate(server, request);
    } catch (const std::exception& e) {
        // The run reports what its steps do; what escapes it still ends the run here.
        result.outcome = operations::UpdateRunResult::Outcome::Failed;
        result.infoText = std::string(operations::updatePanel(p).cancelText) + "\r\n" + e.what();
    }
    // Reached after success, failure or a caught `std::exception`, so the widgets are enabled
    // again in each of these cases.
    setRunning(false);

    host().guiPorts().progress.setLabel(result.infoText);
    host().guiPorts().progress.flush();
    // The written counts go in through `counters_`.
    for (const auto& [name, count] : result.counters) counters_.setRegAct(name, count);
    if (result.outcome == operations::UpdateRunResult::Outcome::Completed) {
        // `firebirdBox_` is repainted after any completed run, whichever panel ran. Only a clients
        // run also unticks its full-update box.
        paintText(firebirdBox_, kCompleted);
        if (p == UpdatePanel::Clients) panel(p).fullUpdate->setChecked(false);
    }
    // After the run, the server flag follows the panel's full-update box, now unticked after a
    // completed clients run.
    server.estado.ActualizarTodoSN = panel(p).fullUpdate->isChecked();
    // Puts back the current agent's database path in place of the last step's.
    showAgentLabels();
}

}  // namespace v5::gui
