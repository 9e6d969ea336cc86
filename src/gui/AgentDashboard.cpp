#include "gui/AgentDashboard.h"

#include <QHeaderView>

namespace v5::gui {

const QColor AgentDashboard::colorError = QColor(0xff, 0xc7, 0xc7);
const QColor AgentDashboard::colorPendiente = QColor(0xff, 0xf2, 0xb3);

QString peticionesTexto(const std::map<std::string, int>& porClase) {
    QStringList partes;
    for (const auto& [clase, count] : porClase)
        if (count > 0) partes << QString::fromStdString(clase) + QChar(' ') + QString::number(count);
    return partes.isEmpty() ? QStringLiteral("0") : partes.join(QStringLiteral(", "));
}

bool conPendientes(const requests::AgentStatus& estado) {
    for (const auto& [clase, count] : estado.pendingRequests)
        if (count > 0) return true;
    return estado.pendingOrders > 0 || estado.pendingClients > 0;
}

AgentDashboard::AgentDashboard(QWidget* parent) : QTableWidget(0, ColumnCount, parent) {
    setObjectName(QStringLiteral("TablaAgentes"));
    setHorizontalHeaderLabels({QStringLiteral("Agente"), QStringLiteral("Nombre"), QStringLiteral("Último error"),
                               QStringLiteral("Última consulta"), QStringLiteral("Peticiones pend."),
                               QStringLiteral("Pedidos pend."), QStringLiteral("Clientes nuevos pend."),
                               QStringLiteral("Última atendida"), QStringLiteral("Base de datos")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(true);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
    resizeToContents();
}

void AgentDashboard::resizeToContents() {
    resizeColumnsToContents();
    setColumnWidth(UltimoError, errorColumnWidth);
    resizeRowsToContents();
}

void AgentDashboard::mostrar(const std::vector<requests::AgentStatus>& estados) {
    setRowCount(static_cast<int>(estados.size()));
    for (int r = 0; r < static_cast<int>(estados.size()); ++r) {
        const requests::AgentStatus& e = estados[static_cast<std::size_t>(r)];
        // Before the first poll that reaches the agent nothing is known of its tablet.
        const bool polled = !e.lastPoll.empty();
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
        const QColor fondo = !e.lastError.empty() ? colorError : conPendientes(e) ? colorPendiente : QColor();
        QString tooltip = QString::fromStdString(e.database);
        if (!e.lastError.empty()) tooltip = QString::fromStdString(e.lastError) + QChar('\n') + tooltip;
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(textos[c]);
            if (fondo.isValid()) item->setBackground(fondo);
            item->setToolTip(tooltip);
            setItem(r, c, item);
        }
    }
    resizeToContents();
}

QString AgentDashboard::texto(int row, Column column) const {
    const QTableWidgetItem* i = item(row, column);
    return i ? i->text() : QString();
}

}  // namespace v5::gui
