/*
 * Builds the tablet configuration screen: general options on top, the tablet list and its route
 * slots below, and a close button that saves. The constructor builds the widgets, tomarServicio
 * tries to take the service lock, and FormShow loads the general settings and copies the agent
 * rows into the working list agentes_. Tablet edits follow a browse/edit state: Añadir or
 * Modificar copies a row into editado_, the route lookups and load-type combos change only
 * editado_, Confirmar writes it back and Cancelar drops it. Nothing is stored until closing, when
 * GuardarConfiguracion posts any pending edit and writes the general options and the whole list
 * together. If another process holds the lock, the screen is view-only and closes without saving.
 */
#include "gui/ConfigurationScreen.h"

#include <QCloseEvent>

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <limits>

#include "gui/ErrorDisplay.h"
#include "gui/NuevaTabletDialog.h"
#include "operations/Configuration.h"
#include "operations/Locks.h"
#include "session/Agentes.h"
#include "session/ConfiguracionAgente.h"

namespace v5::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const QString kHintPeriodo = QStringLiteral(
    "Si especifica un intervalo de fechas, no se tendrán en cuenta los dias.\n \nEjp: si selecciona el periodo del "
    "01/01/2007 al 15/01/2007 se mostrarán las \nestadísticas del mes de Enero al completo, no de los primeros 15 "
    "dias.");

// One line of a help window: a heading (bold, underlined) or plain text.
struct LineaAyuda {
    bool titulo;
    const char* texto;
};

const LineaAyuda kAyudaRuta[] = {
    {false, ""},
    {true, "Ruta general Datos intercambio:"},
    {false, "     Se  indicará  la  Ruta  donde se crearán las Bases de Datos de intercambio para cada"},
    {false, "     Tableta."},
    {false, ""},
    {false, "     Por  cada  Tableta,  dentro  de  la  Ruta  indicada,  se  creará automáticamente una"},
    {false, "     SubCarpeta, tomando como nombre el Código del Agente seleccionado."},
    {false, ""},
    {false, "     Ruta por defecto: [Unidad]:\\Kelmora5SQL\\VENDALTA5\\DATOS\\"},
    {false, ""},
    {false, "     Las B.D. que se generan son las siguientes:"},
    {false, ""},
    {false, "            a. BDVendalta5_PC.fdb: Base de datos que sincroniza con los datos de Kelmora5"},
    {false, "                y carga los datos necesarios según se indique en la Actualización."},
    {false, ""},
    {false, "            b. BDVendalta5_PC.sqlite: Base de datos \"copia\" para copiar y pegar directamente"},
    {false, "                en la Tablet sin tener que sincronizarla. Útil para la primera carga."},
    {false, ""},
};

const LineaAyuda kAyudaOpciones[] = {
    {false, ""},
    {true, "Sincronizar Artículos, Clientes cada...:"},
    {false, ""},
    {false, "     Se actualizarán automáticamente los ficheros que se encuentren marcados para actualizar,"},
    {false, "     siendo estos ficheros los Maestros, los Artículos y los Clientes."},
    {false, ""},
    {false, "     Este proceso se realizará en las B.D. de Intercambio con los Tabletas."},
    {false, ""},
    {false, "     BDVendalta_PC.FDB     ---> Siempre"},
    {false, "     BDVendalta.sqlite     ---> Opcional"},
    {false, ""},
    {true, "Escuchar peticiones de datos cada...:"},
    {false, ""},
    {false, "     Esta opción indicará cada cuantos Segundos se realizará la comprobación de Peticiones"},
    {false, "     desde la Tableta."},
    {false, ""},
    {false, "     En el caso que exista alguna petición, realizará la actualización de los registros"},
    {false, "     solicitados y los dejará marcados para que la Tableta los pueda actualizar."},
    {false, ""},
    {true, "Cargar los últimos...:"},
    {false, ""},
    {false, "     Indica la cantidad de Albaranes que debe cargar en la Tableta como Histórico de Ventas."},
    {false, "     Se cargarán siempre los últimos Albaranes realizados."},
    {false, ""},
    {true, "Consumos Período Anterior:"},
    {false, ""},
    {false, "     Se  indicará  la  fechas  de  los  Consumos  Anteriores a cargar pudiendo seleccionar"},
    {false, "     por Semana, Quincena, Mes o Especificar entre unas fechas determinadas."},
    {false, ""},
    {true, "Al recibir los Pedidos:"},
    {false, ""},
    {false, "     Generar solo Pedidos: Si se marca esta opción al sincronizar y recibir los Pedidos"},
    {false, "     solo se crearán los Pedidos de las Ventas."},
    {false, ""},
    {false, "     Generar Pedidos + Albaranes: Si se marca esta opción, cuando la Tableta envía los"},
    {false, "     Pedidos de Venta al PC, se generarán los Pedidos de Venta y después se generarán"},
    {false, "     sus albaranes automáticamente."},
    {false, ""},
};

// N is deduced from the array, so every line is copied, blank spacer lines included. Each line
// gets the same colour value, and its heading flag fills both style fields.
template <std::size_t N>
ports::QuickHelp ayuda(const LineaAyuda (&lineas)[N], int height) {
    ports::QuickHelp help;
    help.windowCaption = "  Ayuda Configuración General";
    help.title = "Ayuda opciones de Configuración";
    help.height = height;
    for (const auto& l : lineas) help.lines.push_back({l.texto, 0x000000, l.titulo, l.titulo});
    return help;
}

// Only the date and time down to seconds are carried; the seventh field is always 0.
db::Timestamp timestampDe(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), 0};
}

// The reverse of timestampDe; the seventh field of the timestamp is not used.
QDateTime qDateTimeDe(const db::Timestamp& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

QGroupBox* grupo(const QString& title, const QString& name, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

QPushButton* boton(const QString& caption, const QString& name, const QString& hint, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

}  // namespace

// serviceLock_ is built from the lock folder before the body runs. tomarServicio has to run after
// LabelSoloConsulta exists, because it may show it. FormShow runs after tomarServicio because both
// it and ponerEstado read soloConsulta_.
TFormConfiguracion::TFormConfiguracion(ScreenHost& host, QWidget* parent)
    : Screen(host, parent), serviceLock_(operations::serviceLockPath(host.server().locks.folder())) {
    setObjectName(QStringLiteral("FormConfiguracion"));

    // Hidden until tomarServicio finds the service lock held elsewhere or cannot check it.
    LabelSoloConsulta = new QLabel(this);
    LabelSoloConsulta->setObjectName(QStringLiteral("LabelSoloConsulta"));
    LabelSoloConsulta->setWordWrap(true);
    LabelSoloConsulta->setStyleSheet(QStringLiteral("color: #C00000; font-weight: bold;"));
    LabelSoloConsulta->hide();

    BotonCerrar = boton(QStringLiteral("Cerrar"), QStringLiteral("BotonCerrar"),
                        QStringLiteral("Guardar la configuración y cerrar"), this);
    // Closing through this button goes through BotonCerrarClick, which saves first unless the
    // screen is view-only.
    connect(BotonCerrar, &QPushButton::clicked, this, &TFormConfiguracion::BotonCerrarClick);

    auto* lower = new QHBoxLayout;
    lower->addWidget(crearTabletas());
    lower->addWidget(crearRutas(), 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelSoloConsulta, 1);
    bottom->addWidget(BotonCerrar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(crearOpcionesGenerales());
    layout->addLayout(lower, 1);
    layout->addLayout(bottom);

    tomarServicio();
    FormShow();
}

TFormConfiguracion::~TFormConfiguracion() = default;

Screen* crearPantallaConfiguracion(ScreenHost& host, QWidget* parent) {
    return new TFormConfiguracion(host, parent);
}

QWidget* TFormConfiguracion::crearOpcionesGenerales() {
    auto* box = grupo(QStringLiteral("Configuración GENERAL"), QStringLiteral("PanelGeneral"), this);
    auto* g = new QGridLayout(box);

    RutaDB = new QLineEdit(box);
    RutaDB->setObjectName(QStringLiteral("RutaDB"));
    RutaDB->setToolTip(
        QStringLiteral("Ruta de la carpeta donde se encuentran las subcarpetas de las Bases de Datos de Intercambio de "
                       "las Tabletas."));
    // The text is compared with the last accepted path, so leaving an unchanged field, or one just
    // reset after a refusal, does not validate or show a message again.
    connect(RutaDB, &QLineEdit::editingFinished, this, [this] {
        if (RutaDB->text() != rutaAceptada_) RutaDBElegida(RutaDB->text());
    });
    BotonRutaDB = new QToolButton(box);
    BotonRutaDB->setObjectName(QStringLiteral("BotonRutaDB"));
    BotonRutaDB->setText(QStringLiteral("..."));
    BotonRutaDB->setToolTip(QStringLiteral("Buscar la carpeta"));
    connect(BotonRutaDB, &QToolButton::clicked, this, [this] {
        // The non-native dialog is used so that the label texts set below are actually shown.
        QFileDialog dialog(this, QStringLiteral("Carpeta de las Bases de Datos de Intercambio"), RutaDB->text());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Carpeta:"));
        dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Elegir"));
        dialog.setLabelText(QFileDialog::Reject, QStringLiteral("&Cancelar"));
        // Cancelling, or ending with no selection, leaves the path unchanged. A chosen folder goes
        // through the same check as typed text.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            RutaDBElegida(dialog.selectedFiles().first());
    });
    kvBoton1 = boton(QStringLiteral("?"), QStringLiteral("kvBoton1"), QStringLiteral("Ayuda sobre la Dirección"), box);
    connect(kvBoton1, &QPushButton::clicked, this, &TFormConfiguracion::kvBoton1Click);
    kvBoton2 = boton(QStringLiteral("?"), QStringLiteral("kvBoton2"), QStringLiteral("Ayuda sobre la Dirección"), box);
    connect(kvBoton2, &QPushButton::clicked, this, &TFormConfiguracion::kvBoton2Click);

    auto spin = [box](const char* name, int min, int max, const QString& hint) {
        auto* s = new QSpinBox(box);
        s->setObjectName(QLatin1String(name));
        s->setRange(min, max);
        s->setToolTip(hint);
        return s;
    };
    // Ranges: 0 to 23 hours, seconds up to INT_MAX, and 0 to 10 delivery notes of history.
    JvSpinEditCadaHoras = spin("JvSpinEditCadaHoras", 0, 23,
                               QStringLiteral("Fecuencia de actualización de los datos de todas las B.D. \nde "
                                              "intercambio de todas las tabletas."));
    JvSpinEditCadaSegundos = spin("JvSpinEditCadaSegundos", 0, std::numeric_limits<int>::max(),
                                  QStringLiteral("Fecuencia de muestreo de las peticiones de envío y \nrecepción de "
                                                 "datos realizadas por las tabletas."));
    JvSpinEditHistorico =
        spin("JvSpinEditHistorico", 0, 10,
             QStringLiteral("Cargar el Histórico de Ventas de cada cliente con los \"X\" últimos albaranes."));

    g->addWidget(new QLabel(QStringLiteral(" Ruta general Datos intercambio"), box), 0, 0);
    auto* ruta = new QHBoxLayout;
    ruta->addWidget(RutaDB, 1);
    ruta->addWidget(BotonRutaDB);
    ruta->addWidget(kvBoton1);
    g->addLayout(ruta, 0, 1, 1, 4);
    g->addWidget(
        new QLabel(QStringLiteral("Nota: Por cada agente se crea una subcarpeta dentro de la carpeta seleccionada."),
                   box),
        1, 1, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Sincronizar Artículos, Clientes cada..."), box), 2, 0);
    g->addWidget(JvSpinEditCadaHoras, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Horas"), box), 2, 2);
    g->addWidget(kvBoton2, 2, 3);
    g->addWidget(new QLabel(QStringLiteral("Escuchar peticiones de datos cada..."), box), 3, 0);
    g->addWidget(JvSpinEditCadaSegundos, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Segundos"), box), 3, 2);

    auto* historico = grupo(QStringLiteral(" Histórico de Ventas "), QStringLiteral("GroupBoxHistorico"), box);
    auto* h = new QHBoxLayout(historico);
    h->addWidget(new QLabel(QStringLiteral("Cargar los últimos..."), historico));
    h->addWidget(JvSpinEditHistorico);
    h->addWidget(new QLabel(QStringLiteral("Albaranes"), historico));
    g->addWidget(historico, 4, 0, 1, 2);

    kvrdgrpFechas = grupo(QStringLiteral("Consumos Periodo anterior"), QStringLiteral("kvrdgrpFechas"), box);
    kvrdgrpFechas->setToolTip(kHintPeriodo);
    periodoButtons = new QButtonGroup(this);
    auto* f = new QHBoxLayout(kvrdgrpFechas);
    const char* periodos[] = {"Semana", "Quincena", "Mes", "Especificar"};
    // Button ids 0 to 3 are the stored ConsumoPeriodoAnterior values. Id 3 is the custom range and
    // shows GroupBoxEspecificar.
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(periodos[i]), kvrdgrpFechas);
        r->setObjectName(QStringLiteral("kvrdgrpFechas_%1").arg(i));
        periodoButtons->addButton(r, i);
        f->addWidget(r);
    }
    // idClicked fires only on user clicks, not on setChecked, which is why FormShow calls
    // kvrdgrpFechasClick itself.
    connect(periodoButtons, &QButtonGroup::idClicked, this, [this] { kvrdgrpFechasClick(); });
    g->addWidget(kvrdgrpFechas, 5, 0, 1, 2);

    GroupBoxEspecificar = grupo(QStringLiteral(" Especificar "), QStringLiteral("GroupBoxEspecificar"), box);
    GroupBoxEspecificar->setToolTip(kHintPeriodo);
    auto picker = [this](const char* name) {
        auto* d = new QDateTimeEdit(GroupBoxEspecificar);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        d->setToolTip(kHintPeriodo);
        return d;
    };
    FechaInicial = picker("FechaInicial");
    FechaFinal = picker("FechaFinal");
    auto* e = new QHBoxLayout(GroupBoxEspecificar);
    e->addWidget(new QLabel(QStringLiteral("Desde"), GroupBoxEspecificar));
    e->addWidget(FechaInicial);
    e->addWidget(new QLabel(QStringLiteral("Hasta"), GroupBoxEspecificar));
    e->addWidget(FechaFinal);
    // dateTimeChanged also fires when kvrdgrpFechasClick sets the dates, so those defaults reach
    // the server's period through these handlers.
    connect(FechaInicial, &QDateTimeEdit::dateTimeChanged, this, [this] { FechaInicialChange(); });
    connect(FechaFinal, &QDateTimeEdit::dateTimeChanged, this, [this] { FechaFinalChange(); });
    g->addWidget(GroupBoxEspecificar, 5, 2, 1, 3);

    RGGenerarAlbaranesSobrePedidosDeVenta =
        grupo(QStringLiteral(" Al recibir los Pedidos "), QStringLiteral("RGGenerarAlbaranesSobrePedidosDeVenta"), box);
    RGGenerarAlbaranesSobrePedidosDeVenta->setToolTip(QStringLiteral(
        "Si se marca esta opción se albaranan los pedidos de clientes realizados por las tabletas,\nsi no está marcada "
        "esta opción, los Pedidos de Venta se quedan Ptes. de Albaranar en Kelmora5 SQL"));
    pedidosButtons = new QButtonGroup(this);
    auto* p = new QVBoxLayout(RGGenerarAlbaranesSobrePedidosDeVenta);
    const char* pedidos[] = {"  Generar solo el Pedido", "  Generar Pedido + Albarán"};
    // Id 1 stands for GenerarAlbaranesSobrePedidosDeVenta true, and id 0 for false.
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(pedidos[i]), RGGenerarAlbaranesSobrePedidosDeVenta);
        r->setObjectName(QStringLiteral("RGGenerarAlbaranesSobrePedidosDeVenta_%1").arg(i));
        pedidosButtons->addButton(r, i);
        p->addWidget(r);
    }
    // The orders group shares the period group's handler.
    connect(pedidosButtons, &QButtonGroup::idClicked, this, [this] { kvrdgrpFechasClick(); });
    g->addWidget(RGGenerarAlbaranesSobrePedidosDeVenta, 4, 2, 1, 3);
    return box;
}

QWidget* TFormConfiguracion::crearTabletas() {
    auto* box = grupo(QStringLiteral("TABLETAS"), QStringLiteral("PanelTabletas"), this);
    kvDBGridAgentes = new QTableWidget(0, 1, box);
    kvDBGridAgentes->setObjectName(QStringLiteral("kvDBGridAgentes"));
    kvDBGridAgentes->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Codigo")));
    // The code column is as wide as 12 digit '0' characters in the table's font.
    kvDBGridAgentes->setColumnWidth(0, 12 * kvDBGridAgentes->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    kvDBGridAgentes->horizontalHeader()->setStretchLastSection(true);
    kvDBGridAgentes->verticalHeader()->hide();
    kvDBGridAgentes->setSelectionBehavior(QAbstractItemView::SelectRows);
    kvDBGridAgentes->setSelectionMode(QAbstractItemView::SingleSelection);
    kvDBGridAgentes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The active row: background E5E5E5, text 2A2A2A, bold (the font is set per row).
    kvDBGridAgentes->setStyleSheet(
        QStringLiteral("QTableWidget::item:selected { background: #E5E5E5; color: #2A2A2A; }"));
    // currentCellChanged passes -1 when no cell is current. filaCambiada ignores that value, any
    // other out-of-range row, and any change during an edit.
    connect(kvDBGridAgentes, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { filaCambiada(row); });

    BotonAnadir = boton(QStringLiteral("Añadir"), QStringLiteral("BotonAnadir"), QStringLiteral("Añadir Tableta"), box);
    BotonEliminar =
        boton(QStringLiteral("Eliminar"), QStringLiteral("BotonEliminar"), QStringLiteral("Eliminar Tableta"), box);
    BotonModificar =
        boton(QStringLiteral("Modificar"), QStringLiteral("BotonModificar"), QStringLiteral("Modificar Cambios"), box);
    BotonConfirmar =
        boton(QStringLiteral("Confirmar"), QStringLiteral("BotonConfirmar"), QStringLiteral("Confirmar Cambios"), box);
    BotonCancelar =
        boton(QStringLiteral("Cancelar"), QStringLiteral("BotonCancelar"), QStringLiteral("Cancelar Cambios"), box);
    connect(BotonAnadir, &QPushButton::clicked, this, &TFormConfiguracion::BotonAnadirClick);
    connect(BotonEliminar, &QPushButton::clicked, this, &TFormConfiguracion::BotonEliminarClick);
    connect(BotonModificar, &QPushButton::clicked, this, &TFormConfiguracion::BotonModificarClick);
    connect(BotonConfirmar, &QPushButton::clicked, this, &TFormConfiguracion::BotonConfirmarClick);
    connect(BotonCancelar, &QPushButton::clicked, this, &TFormConfiguracion::BotonCancelarClick);

    auto* buttons = new QGridLayout;
    buttons->addWidget(BotonAnadir, 0, 0);
    buttons->addWidget(BotonEliminar, 0, 1);
    buttons->addWidget(BotonModificar, 0, 2);
    buttons->addWidget(BotonConfirmar, 1, 0);
    buttons->addWidget(BotonCancelar, 1, 1);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(kvDBGridAgentes, 1);
    layout->addLayout(buttons);
    return box;
}

QWidget* TFormConfiguracion::crearRutas() {
    auto* box = grupo(QStringLiteral("Configuración RUTAS"), QStringLiteral("PanelRutas"), this);
    auto* g = new QGridLayout(box);
    LabelTituloTablet = new QLabel(QStringLiteral("Tableta: "), box);
    LabelTituloTablet->setObjectName(QStringLiteral("LabelTituloTablet"));
    LabelTituloTablet->setStyleSheet(QStringLiteral("font-weight: bold;"));
    g->addWidget(LabelTituloTablet, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Rutas Preventas"), box), 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Rutas Repartos"), box), 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Tipo de Carga"), box), 1, 3);
    const std::vector<LookupColumn> columnas = {
        {QStringLiteral("Nombre"), 35}, {QStringLiteral("Código"), 4}, {QStringLiteral("IDRUTAS"), 6, false}};
    // k runs from 1 to routeSlotCount. Tagging each lookup with k lets the shared handlers find
    // slot k-1 in editado_.
    for (int k = 1; k <= session::routeSlotCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        g->addWidget(new QLabel(QString::number(k), box), k + 1, 0);
        auto* pre = new LookupEdit(QStringLiteral("Rutas de Preventa"), columnas, box);
        pre->setObjectName(QStringLiteral("kvDBEditLookupRutaPreventa_%1").arg(k));
        pre->tag = k;
        // The lookup gets a callback instead of a list, so routes are read through rutas whenever
        // the lookup calls it.
        pre->setSource([this] { return rutas(operations::kRutaPreventa); });
        connect(pre, &LookupEdit::ConfirmarCambios, this,
                &TFormConfiguracion::kvDBEditLookupRutaPreventa_1ConfirmarCambios);
        auto* rep = new LookupEdit(QStringLiteral("Rutas de Reparto"), columnas, box);
        rep->setObjectName(QStringLiteral("kvDBEditLookupRutaReparto_%1").arg(k));
        rep->tag = k;
        rep->setSource([this] { return rutas(operations::kRutaReparto); });
        connect(rep, &LookupEdit::ConfirmarCambios, this,
                &TFormConfiguracion::kvDBEditLookupRutaReparto_1ConfirmarCambios);
        auto* tipo = new QComboBox(box);
        tipo->setObjectName(QStringLiteral("kvDBComboBoxTipoCargaClientes_%1").arg(k));
        // The item data 0 and 1 match TipoCargaClientes. mostrarRutas shows any stored value other
        // than 1 as index 0.
        tipo->addItem(QStringLiteral("Preventa + Reparto"), 0);
        tipo->addItem(QStringLiteral("Preventa = Reparto"), 1);
        // activated fires only on a user choice, not when mostrarRutas calls setCurrentIndex.
        connect(tipo, &QComboBox::activated, this,
                [this, k](int index) { kvDBComboBoxTipoCargaClientesChange(k, index); });
        kvDBEditLookupRutaPreventa[i] = pre;
        kvDBEditLookupRutaReparto[i] = rep;
        kvDBComboBoxTipoCargaClientes[i] = tipo;
        g->addWidget(pre, k + 1, 1);
        g->addWidget(rep, k + 1, 2);
        g->addWidget(tipo, k + 1, 3);
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
    // The stretch goes to the row after the last slot, which keeps the slots packed at the top.
    g->setRowStretch(session::routeSlotCount + 2, 1);
    return box;
}

// If the lock is held by another process, or checking it throws, the screen becomes view-only, and
// the reason is shown and logged; no exception leaves this method.
void TFormConfiguracion::tomarServicio() {
    std::string motivo;
    try {
        // The window's own service holds the lock through another object of this process:
        // it is stopped while a screen is shown, so that is no obstacle.
        if (serviceLock_.tryLock("vendalta5-server, configuración de tabletas") ||
            serviceLock_.holderPid() == static_cast<int>(::getpid()))
            return;
        // holder() names where the lock is held and is part of the message shown to the user.
        motivo = "El servicio de peticiones de esta carpeta está en marcha en " + serviceLock_.holder();
    } catch (const std::exception& e) {
        motivo = e.what();
    }
    soloConsulta_ = true;
    const std::string texto =
        motivo + ". La configuración se muestra solo para consultar: pare ese servicio para cambiarla.";
    LabelSoloConsulta->setText(q(texto));
    LabelSoloConsulta->show();
    host().ports().log.add("Configuración de Tabletas: ", texto);
}

void TFormConfiguracion::FormShow() {
    const session::GeneralSettings& g = host().server().agentes.general;
    std::string carpeta = g.Ruta_DB;
    if (carpeta.empty())
        carpeta = session::withTrailingSeparator((host().server().paths.programFolder / "DATOS").string());
    RutaDB->setText(q(carpeta));
    // The initial path becomes the accepted one without going through RutaDBElegida.
    rutaAceptada_ = RutaDB->text();
    JvSpinEditHistorico->setValue(g.HistoricoAlbaranes);
    JvSpinEditCadaHoras->setValue(g.ActualizarCada_Horas);
    JvSpinEditCadaSegundos->setValue(g.ActualizarCada_Segundos);
    // A stored true checks button id 1, and false checks id 0. A period id with no button leaves
    // every period button unchecked, so checkedId later returns -1.
    pedidosButtons->button(g.GenerarAlbaranesSobrePedidosDeVenta ? 1 : 0)->setChecked(true);
    if (auto* b = periodoButtons->button(g.ConsumoPeriodoAnterior)) b->setChecked(true);
    // Called directly because setChecked emits no idClicked. It loads the consumption dates for
    // the loaded period.
    kvrdgrpFechasClick();

    // agentes_ is a working copy; changes stay there until GuardarConfiguracion writes it.
    for (const auto& a : host().server().agentes.agentes.rows()) agentes_.push_back(a);
    actual_ = agentes_.empty() ? -1 : 0;
    mostrarLista();
    ponerEstado(Estado::Navegando);

    // In view-only mode the inputs are disabled. ponerEstado already disabled the add, delete and
    // modify buttons, and the list can still be browsed.
    if (soloConsulta_)
        for (QWidget* w : std::initializer_list<QWidget*>{RutaDB, BotonRutaDB, JvSpinEditCadaHoras,
                                                          JvSpinEditCadaSegundos, JvSpinEditHistorico, kvrdgrpFechas,
                                                          GroupBoxEspecificar, RGGenerarAlbaranesSobrePedidosDeVenta})
            w->setEnabled(false);
}

// --- general options ----------------------------------------------------------------------

std::string TFormConfiguracion::carpetaDatos() const {
    // Surrounding spaces are trimmed before the separator is added.
    return session::withTrailingSeparator(RutaDB->text().trimmed().toStdString());
}

void TFormConfiguracion::RutaDBElegida(const QString& carpeta) {
    // The database server creates the files: a folder it or we cannot write is refused now.
    const std::filesystem::path p = std::filesystem::path(carpeta.trimmed().toStdString()).lexically_normal();
    if (auto motivo = session::motivoCarpetaDatosNoValida(p)) {
        // On refusal the field goes back to the last accepted path, so rutaAceptada_ only ever
        // holds the initial path or one that passed the check.
        RutaDB->setText(rutaAceptada_);
        host().guiPorts().dialogs.showMessage("No se puede usar esa carpeta de datos: " + *motivo);
        return;
    }
    RutaDB->setText(q(session::withTrailingSeparator(p.string())));
    rutaAceptada_ = RutaDB->text();
}

void TFormConfiguracion::kvrdgrpFechasClick() {
    // Recomputes the server's consumption period from the chosen id and the current time; a
    // checkedId of -1 is passed through as it is.
    const int periodo = periodoButtons->checkedId();
    session::CargarFechasConsumos(periodo, host().server().periodo, db::Timestamp::now());
    const bool especificar = periodo == 3;
    GroupBoxEspecificar->setVisible(especificar);
    // Choosing Especificar, or clicking an order option while it is chosen, resets the pickers to
    // the last 30 days and overwrites any dates picked before.
    if (especificar) {
        const QDateTime ahora = QDateTime::currentDateTime();
        FechaInicial->setDateTime(ahora.addDays(-30));
        FechaFinal->setDateTime(ahora);
    }
}

void TFormConfiguracion::FechaInicialChange() {
    // Picker changes are stored only while the custom range is shown, so hidden pickers never
    // override a computed period.
    if (GroupBoxEspecificar->isVisibleTo(this))
        host().server().periodo.FechaInicial = timestampDe(FechaInicial->dateTime());
}

void TFormConfiguracion::FechaFinalChange() {
    if (GroupBoxEspecificar->isVisibleTo(this))
        host().server().periodo.FechaFinal = timestampDe(FechaFinal->dateTime());
}

void TFormConfiguracion::kvBoton1Click() {
    host().guiPorts().dialogs.showQuickHelp(ayuda(kAyudaRuta, 445));
}

void TFormConfiguracion::kvBoton2Click() {
    host().guiPorts().dialogs.showQuickHelp(ayuda(kAyudaOpciones, 690));
}

// --- tablet list ------------------------------------------------------------------------

std::vector<session::AgentSettings> TFormConfiguracion::agentes() const {
    // Returns the working list with any pending edit laid over its row; agentes_ itself is not
    // changed.
    auto out = agentes_;
    if (estado_ == Estado::Editando && actual_ >= 0) out[static_cast<std::size_t>(actual_)] = editado_;
    return out;
}

session::AgentSettings* TFormConfiguracion::filaEnPantalla() {
    // While editing, the screen shows editado_ rather than the stored row. The result is null when
    // no row is current.
    if (estado_ == Estado::Editando) return &editado_;
    if (actual_ < 0 || actual_ >= static_cast<int>(agentes_.size())) return nullptr;
    return &agentes_[static_cast<std::size_t>(actual_)];
}

void TFormConfiguracion::ponerEstado(Estado estado) {
    estado_ = estado;
    const bool editando = estado == Estado::Editando;
    // Add, delete and modify need browsing mode and a writable screen; confirm and cancel are
    // enabled only while editing.
    BotonAnadir->setEnabled(!editando && !soloConsulta_);
    BotonEliminar->setEnabled(!editando && !soloConsulta_);
    BotonModificar->setEnabled(!editando && !soloConsulta_);
    BotonConfirmar->setEnabled(editando);
    BotonCancelar->setEnabled(editando);
    // The row being edited stays the current one until it is confirmed or cancelled.
    kvDBGridAgentes->setEnabled(!editando);
    // The slots are redrawn because their source switches between agentes_ and editado_ with the
    // state.
    mostrarRutas();
}

void TFormConfiguracion::mostrarLista() {
    // Signals are blocked so that rebuilding rows and calling selectRow do not re-enter
    // filaCambiada.
    const QSignalBlocker block(kvDBGridAgentes);
    kvDBGridAgentes->setRowCount(static_cast<int>(agentes_.size()));
    for (int r = 0; r < static_cast<int>(agentes_.size()); ++r) {
        auto* item = new QTableWidgetItem(q(agentes_[static_cast<std::size_t>(r)].Codigo));
        QFont font = item->font();
        // The current row is marked in bold, which is why the whole list is rebuilt when the
        // current row changes.
        font.setBold(r == actual_);
        item->setFont(font);
        kvDBGridAgentes->setItem(r, 0, item);
    }
    if (actual_ >= 0) kvDBGridAgentes->selectRow(actual_);
    mostrarRutas();
}

void TFormConfiguracion::filaCambiada(int row) {
    // Row changes are ignored while editing, which keeps the edited row current.
    if (row < 0 || row >= static_cast<int>(agentes_.size()) || estado_ == Estado::Editando) return;
    actual_ = row;
    mostrarLista();
}

void TFormConfiguracion::mostrarRutas() {
    const session::AgentSettings* a = filaEnPantalla();
    LabelTituloTablet->setText(QStringLiteral("Tableta: ") + (a ? q(a->Codigo) : QString()));
    for (std::size_t i = 0; i < kvDBEditLookupRutaPreventa.size(); ++i) {
        // With no current row, every slot shows empty names and the first load type.
        const session::RouteSlot slot = a ? a->rutas[i] : session::RouteSlot{};
        kvDBEditLookupRutaPreventa[i]->setText(q(slot.NombreRutaPreventa));
        kvDBEditLookupRutaReparto[i]->setText(q(slot.NombreRutaReparto));
        const QSignalBlocker block(kvDBComboBoxTipoCargaClientes[i]);
        kvDBComboBoxTipoCargaClientes[i]->setCurrentIndex(slot.TipoCargaClientes == 1 ? 1 : 0);
    }
}

void TFormConfiguracion::BotonAnadirClick() {
    // The current path is checked again because the new tablet's folder is built from it; a
    // refused or empty path stops here.
    if (estado_ != Estado::Navegando || soloConsulta_) return;
    RutaDBElegida(RutaDB->text());
    if (RutaDB->text() != rutaAceptada_ || rutaAceptada_.isEmpty()) return;
    TFormNuevaTablet dialogo(
        [this] {
            // Each agent becomes code, name and id as text, the rows the dialog offers for
            // picking.
            std::vector<QStringList> filas;
            guarded(host().ports().log, host().guiPorts().dialogs, [&] {
                for (const auto& a : operations::agentesPreventaERP(host().server()))
                    filas.push_back({q(a.CODIGO), q(a.NOMBRE), QString::number(a.IDAGENTESVENTA)});
            });
            return filas;
        },
        window());
    // Cancelling, or a non-positive agent id, adds nothing.
    if (dialogo.exec() != QDialog::Accepted || dialogo.IdAgente <= 0) return;
    const std::string codigo = dialogo.CodigoAgente.toStdString();
    if (auto motivo = session::motivoCodigoAgenteNoValido(codigo)) {
        host().guiPorts().dialogs.showMessage(*motivo);
        return;
    }
    // Duplicates are checked only against the working list, including rows added in this session
    // but not yet saved.
    if (auto motivo = operations::motivoAgenteRepetido(agentes_, codigo)) {
        host().guiPorts().dialogs.showMessage(*motivo);
        return;
    }
    // The new row is appended, made current and copied into editado_. insertando_ marks it so that
    // Cancel, or a save with an empty code, removes it again.
    agentes_.push_back(
        operations::nuevaTableta(carpetaDatos(), dialogo.IdAgente, codigo, dialogo.NombreAgente.toStdString()));
    actual_ = static_cast<int>(agentes_.size()) - 1;
    editado_ = agentes_.back();
    insertando_ = true;
    // estado_ is set before mostrarLista so that its slot redraw reads editado_.
    estado_ = Estado::Editando;
    mostrarLista();
    ponerEstado(Estado::Editando);
}

void TFormConfiguracion::BotonModificarClick() {
    if (estado_ != Estado::Navegando || soloConsulta_) return;
    const session::AgentSettings* a = filaEnPantalla();
    // A row with an empty code is not opened for editing.
    if (!a || a->Codigo.empty()) return;
    editado_ = *a;
    insertando_ = false;
    ponerEstado(Estado::Editando);
}

void TFormConfiguracion::BotonEliminarClick() {
    if (estado_ != Estado::Navegando || soloConsulta_) return;
    const session::AgentSettings* a = filaEnPantalla();
    if (!a) return;
    if (!host().guiPorts().dialogs.AvisoError("Aviso BORRADO",
                                              "¿ Desea Eliminar la Configuración para la Tableta:" + a->Codigo + " ?"))
        return;
    // Its folder and databases stay on disk.
    agentes_.erase(agentes_.begin() + actual_);
    // Keeps the same index, or moves to the new last row; it becomes -1 when the list is emptied.
    actual_ = std::min(actual_, static_cast<int>(agentes_.size()) - 1);
    mostrarLista();
}

void TFormConfiguracion::postPendiente() {
    // Precondition: actual_ indexes the row being edited. Only the AgentSettings part of the
    // session::Agente passed to RxAgentesAfterPost is filled from editado_.
    agentes_[static_cast<std::size_t>(actual_)] = editado_;
    session::Agente fila;
    static_cast<session::AgentSettings&>(fila) = editado_;
    session::RxAgentesAfterPost(fila);  // its data subfolder
    insertando_ = false;
}

void TFormConfiguracion::BotonConfirmarClick() {
    // An edit with an empty code cannot be confirmed, and the screen stays in editing.
    if (estado_ != Estado::Editando || editado_.Codigo.empty()) return;
    postPendiente();
    mostrarLista();
    ponerEstado(Estado::Navegando);
}

void TFormConfiguracion::BotonCancelarClick() {
    if (estado_ != Estado::Editando) return;
    if (!host().guiPorts().dialogs.AvisoError(
            "Aviso CANCELACIÓN",
            "¿ Desea Cancelar las Modificaciones realizadas para la Tableta:" + editado_.Codigo + " ?"))
        return;
    // Cancelling an insert removes the appended row; cancelling a modify just discards editado_.
    if (insertando_) {
        agentes_.erase(agentes_.begin() + actual_);
        actual_ = std::min(actual_, static_cast<int>(agentes_.size()) - 1);
        insertando_ = false;
    }
    estado_ = Estado::Navegando;
    mostrarLista();
    ponerEstado(Estado::Navegando);
}

// --- route slots ------------------------------------------------------------------------

std::vector<QStringList> TFormConfiguracion::rutas(const char* tipo) {
    // Each route becomes name, code and id. The ConfirmarCambios handlers read them back in that
    // order through value(0) to value(2).
    std::vector<QStringList> filas;
    guarded(host().ports().log, host().guiPorts().dialogs, [&] {
        for (const auto& r : operations::rutasERP(host().server(), tipo))
            filas.push_back({q(r.NOMBRE), q(r.CODIGO), QString::number(r.IDRUTAS)});
    });
    return filas;
}

void TFormConfiguracion::kvDBEditLookupRutaPreventa_1ConfirmarCambios(LookupEdit* lookup, const QStringList& ruta) {
    // Ignored outside editing, so browsing never changes a row, and tags outside 1 to
    // routeSlotCount are refused. value() returns an empty string for a missing column, so a short
    // list gives empty text and id 0.
    if (estado_ != Estado::Editando || lookup->tag < 1 || lookup->tag > session::routeSlotCount) return;
    session::RouteSlot& slot = editado_.rutas[static_cast<std::size_t>(lookup->tag - 1)];
    slot.NombreRutaPreventa = ruta.value(0).toStdString();
    slot.CodigoRutaPreventa = ruta.value(1).toStdString();
    slot.IdRutaPreventa = ruta.value(2).toInt();
    mostrarRutas();
}

void TFormConfiguracion::kvDBEditLookupRutaReparto_1ConfirmarCambios(LookupEdit* lookup, const QStringList& ruta) {
    // Same rules as the pre-sale handler, applied to the delivery fields of the slot.
    if (estado_ != Estado::Editando || lookup->tag < 1 || lookup->tag > session::routeSlotCount) return;
    session::RouteSlot& slot = editado_.rutas[static_cast<std::size_t>(lookup->tag - 1)];
    slot.NombreRutaReparto = ruta.value(0).toStdString();
    slot.CodigoRutaReparto = ruta.value(1).toStdString();
    slot.IdRutaReparto = ruta.value(2).toInt();
    mostrarRutas();
}

void TFormConfiguracion::kvDBComboBoxTipoCargaClientesChange(int k, int index) {
    // While browsing nothing is stored; index is the combo position, 0 or 1.
    if (estado_ == Estado::Editando) editado_.rutas[static_cast<std::size_t>(k - 1)].TipoCargaClientes = index;
    mostrarRutas();  // while browsing the row's own value comes back
}

// --- closing ----------------------------------------------------------------------------

bool TFormConfiguracion::GuardarConfiguracion() {
    // A pending edit with changes is posted, one without is dropped.
    if (estado_ == Estado::Editando) {
        // Posted when the code is set and the row is either new or differs from the stored row. A
        // new row with an empty code is removed, and an unchanged modify is dropped.
        if (!editado_.Codigo.empty() && (insertando_ || editado_ != agentes_[static_cast<std::size_t>(actual_)]))
            postPendiente();
        else if (insertando_)
            agentes_.erase(agentes_.begin() + actual_);
        insertando_ = false;
        actual_ = std::min(actual_, static_cast<int>(agentes_.size()) - 1);
        estado_ = Estado::Navegando;
        mostrarLista();
        ponerEstado(Estado::Navegando);
    }

    operations::TabletConfiguration c;
    // Starts from the stored general settings, so fields this screen does not show keep their
    // values.
    c.general = host().server().agentes.general;
    c.general.ConsumoPeriodoAnterior = periodoButtons->checkedId();
    c.general.GenerarAlbaranesSobrePedidosDeVenta = pedidosButtons->checkedId() == 1;
    c.general.HistoricoAlbaranes = JvSpinEditHistorico->value();
    c.general.ActualizarCada_Horas = JvSpinEditCadaHoras->value();
    c.general.ActualizarCada_Segundos = JvSpinEditCadaSegundos->value();
    c.general.Ruta_DB = carpetaDatos();
    // This is taken after any pending edit has been posted above.
    c.agentes = agentes_;

    // saving_ and the disabled window keep Cerrar and close requests from starting a second save
    // while this one runs.
    saving_ = true;
    setEnabled(false);
    const auto report = operations::GuardarConfiguracion(host().server(), c);
    setEnabled(true);
    saving_ = false;

    ports::Ports p = host().ports();
    // If the write fails, this returns false and the screen stays open.
    if (!report.escrito()) {
        p.log.add(ports::nowText() + "   Error General: ", report.errorEscritura);
        p.dialogs.AvisoError("Error General", report.errorEscritura);
        return false;
    }
    // Failures creating individual databases are only reported, and the close still goes ahead.
    if (!report.fallos.empty()) {
        std::string lista;
        for (const auto& f : report.fallos) lista += f + "\r\n";
        p.dialogs.AvisoError("Error al crear las Bases de Datos de Intercambio", lista);
    }
    return true;
}

void TFormConfiguracion::BotonCerrarClick() {
    if (saving_) return;
    // In view-only mode nothing is saved. Otherwise the lock is released and the host goes back
    // only after a successful save.
    if (!soloConsulta_ && !GuardarConfiguracion()) return;
    saved_ = true;
    serviceLock_.unlock();
    host().IrAtras(this);
}

void TFormConfiguracion::closeEvent(QCloseEvent* event) {
    // Closing the window saves unless Cerrar already saved or the screen is view-only. A save in
    // progress, or a failed one, cancels the close.
    if (saving_ || (!saved_ && !soloConsulta_ && !GuardarConfiguracion())) {
        event->ignore();
        return;
    }
    saved_ = true;
    serviceLock_.unlock();
    event->accept();
}

}  // namespace v5::gui
