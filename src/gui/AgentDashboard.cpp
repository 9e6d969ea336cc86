/*
 * Fills a read-only table with one row per agent status and, when a second status is given, one
 * extra row after the agents. Each call to mostrar rebuilds every item. It assembles each row's
 * texts into a fixed array indexed by Column and passes them to fila, which creates one item per
 * column with a shared background and tooltip. The free helpers turn per-kind pending counts into
 * a comma-joined summary and decide whether an agent row counts as pending. After filling,
 * resizeToContents fits the columns but pins the error column to a fixed width, so long errors
 * wrap and make the row taller.
 */
#include "gui/AgentDashboard.h"

#include <QHeaderView>

namespace v5::gui {

const QColor AgentDashboard::colorError = QColor(0xff, 0xc7, 0xc7);
const QColor AgentDashboard::colorPendiente = QColor(0xff, 0xf2, 0xb3);

// Kinds with a zero or negative count are dropped, so {"A": 0, "B": 2} gives "B 2". std::map
// iteration keeps the kinds in key order.
QString peticionesTexto(const std::map<std::string, int>& porClase) {
    QStringList partes;
    for (const auto& [clase, count] : porClase)
        if (count > 0) partes << QString::fromStdString(clase) + QChar(' ') + QString::number(count);
    return partes.isEmpty() ? QStringLiteral("0") : partes.join(QStringLiteral(", "));
}

// Only kinds with rows waiting are listed, in vector order. The error count is added only when
// positive: name X, waiting 2, inError 1 gives "X 2 (1 con error)".
QString igesTexto(const std::vector<requests::IgesKindStatus>& tipos) {
    QStringList partes;
    for (const auto& t : tipos) {
        if (t.waiting <= 0) continue;
        QString parte = QString::fromStdString(t.name) + QChar(' ') + QString::number(t.waiting);
        if (t.inError > 0) parte += QStringLiteral(" (%1 con error)").arg(t.inError);
        partes << parte;
    }
    return partes.isEmpty() ? QStringLiteral("0") : partes.join(QStringLiteral(", "));
}

// Any positive per-kind request count, pending order or pending client makes the row pending.
// mostrar uses this to pick the pending background.
bool conPendientes(const requests::AgentStatus& estado) {
    for (const auto& [clase, count] : estado.pendingRequests)
        if (count > 0) return true;
    return estado.pendingOrders > 0 || estado.pendingClients > 0;
}

// Starts with zero rows; rows only appear when mostrar is called.
AgentDashboard::AgentDashboard(QWidget* parent) : QTableWidget(0, ColumnCount, parent) {
    setObjectName(QStringLiteral("TablaAgentes"));
    setHorizontalHeaderLabels({QStringLiteral("Agente"), QStringLiteral("Nombre"), QStringLiteral("Último error"),
                               QStringLiteral("Última consulta"), QStringLiteral("Peticiones pend."),
                               QStringLiteral("Pedidos pend."), QStringLiteral("Clientes nuevos pend."),
                               QStringLiteral("Última atendida"), QStringLiteral("Base de datos")});
    // Items cannot be edited, and a click selects the whole row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(true);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
    resizeToContents();
}

void AgentDashboard::resizeToContents() {
    // The order matters: resizing all columns first and then setting the fixed error width keeps
    // that width, and resizing rows last lets the wrapped error text set their height.
    resizeColumnsToContents();
    setColumnWidth(UltimoError, errorColumnWidth);
    resizeRowsToContents();
}

void AgentDashboard::mostrar(const std::vector<requests::AgentStatus>& estados,
                             const std::optional<requests::IgesStatus>& iges) {
    const int agentes = static_cast<int>(estados.size());
    // The extra row goes at index agentes, after all agent rows. setRowCount also drops rows left
    // over from a longer previous call.
    setRowCount(agentes + (iges ? 1 : 0));
    for (int r = 0; r < agentes; ++r) {
        const requests::AgentStatus& e = estados[static_cast<std::size_t>(r)];
        // Before the first poll that reaches the agent nothing is known of its tablet.
        const bool polled = !e.lastPoll.empty();
        // Only the poll-dependent figures are replaced by the unknown marker; code, name, error
        // and database always show.
        const auto figure = [polled](const QString& text) { return polled ? text : unknown; };
        const QString textos[ColumnCount] = {
            QString::fromStdString(e.code),
            QString::fromStdString(e.name),
            QString::fromStdString(e.lastError),
            figure(QString::fromStdString(e.lastPoll)),
            figure(peticionesTexto(e.pendingRequests)),
            figure(QString::number(e.pendingOrders)),
            figure(QString::number(e.pendingClients)),
            e.lastAnswered.empty() ? unknown : QString::fromStdString(e.lastAnswered),
            QString::fromStdString(e.database),
        };
        // An error wins over pending work. An invalid QColor means the row keeps the default
        // background.
        const QColor fondo = !e.lastError.empty() ? colorError : conPendientes(e) ? colorPendiente : QColor();
        QString tooltip = QString::fromStdString(e.database);
        // When there is an error, it goes first in the tooltip, above the database.
        if (!e.lastError.empty()) tooltip = QString::fromStdString(e.lastError) + QChar('\n') + tooltip;
        fila(r, textos, fondo, tooltip);
    }
    // Without the optional status the table ends at the agent rows.
    if (!iges) {
        resizeToContents();
        return;
    }
    // Kind counts show only once a cycle has run; before that, both the cycle column and the
    // pending column show the unknown marker.
    const bool cycled = !iges->lastCycle.empty();
    QString nombre = QStringLiteral("Tabletas iGes");
    if (!iges->syncing.empty())
        nombre += QStringLiteral(" (sincronizando la ") + QString::fromStdString(iges->syncing) + ')';
    // Orders and new clients of the Vendalta tablets do not apply to it.
    const QString textos[ColumnCount] = {
        QStringLiteral("iGes"),
        nombre,
        QString::fromStdString(iges->lastError),
        cycled ? QString::fromStdString(iges->lastCycle) : unknown,
        cycled ? igesTexto(iges->kinds) : unknown,
        QString(),
        QString(),
        QString(),
        QString(),
    };
    bool pendiente = false;
    // Only kinds with waiting rows make this row pending; errors alone colour it through
    // lastError.
    for (const auto& k : iges->kinds) pendiente = pendiente || k.waiting > 0;
    const QColor fondo = !iges->lastError.empty() ? colorError : pendiente ? colorPendiente : QColor();
    fila(agentes, textos, fondo, QString::fromStdString(iges->lastError));
    resizeToContents();
}

// Creates new items on every call; setItem replaces the previous item in each cell. Every column
// gets the same background and tooltip, so the row reads as one unit.
void AgentDashboard::fila(int r, const QString (&textos)[ColumnCount], const QColor& fondo, const QString& tooltip) {
    for (int c = 0; c < ColumnCount; ++c) {
        auto* item = new QTableWidgetItem(textos[c]);
        if (fondo.isValid()) item->setBackground(fondo);
        item->setToolTip(tooltip);
        setItem(r, c, item);
    }
}

// Returns an empty string when the cell has no item, for example a row past the end.
QString AgentDashboard::texto(int row, Column column) const {
    const QTableWidgetItem* i = item(row, column);
    return i ? i->text() : QString();
}

}  // namespace v5::gui
