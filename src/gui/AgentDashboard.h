#pragma once
// The tablets at a glance: one row per agent with its last error, its last poll and what is
// still pending, from the same figures as `vendalta5-cli status`. A row with an error is
// red, a row with work still pending after a poll is yellow, so that a stuck tablet stands
// out; the error sits beside the agent's name, wrapped, so that it reads without scrolling
// (the whole text and the database in the tooltip). Figures not known yet (no poll has
// reached the agent) show as "—". The iGes tablets, when there are, have one row below.

#include <QTableWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "requests/AgentStatus.h"

namespace v5::gui {

class AgentDashboard : public QTableWidget {
    Q_OBJECT
public:
    enum Column {
        Agente,
        Nombre,
        UltimoError,
        UltimaConsulta,
        PeticionesPendientes,
        PedidosPendientes,
        ClientesNuevos,
        UltimaAtendida,
        BaseDatos,
        ColumnCount
    };

    static constexpr int errorColumnWidth = 300;  // pixels; longer errors wrap
    static inline const QString unknown = QStringLiteral("—");

    explicit AgentDashboard(QWidget* parent = nullptr);

    // The agents, then (when its PC program is installed) one row of the iGes cycle: rows
    // still staged and in error per kind, its last cycle and its last error.
    void mostrar(const std::vector<requests::AgentStatus>& estados,
                 const std::optional<requests::IgesStatus>& iges = std::nullopt);

    QString texto(int row, Column column) const;

    static const QColor colorError;
    static const QColor colorPendiente;

private:
    void fila(int r, const QString (&textos)[ColumnCount], const QColor& fondo, const QString& tooltip);
    // Columns to their contents, the error column at its width with its text wrapped.
    void resizeToContents();
};

// "E AR 1, R PE 2" for the kinds with pending requests; "0" when none.
QString peticionesTexto(const std::map<std::string, int>& porClase);

// "CLIENTES 2 (1 con error), VENTAS 1" for the kinds with staged rows; "0" when none.
QString igesTexto(const std::vector<requests::IgesKindStatus>& tipos);

// Requests, orders or new clients still waiting.
bool conPendientes(const requests::AgentStatus& estado);

}  // namespace v5::gui
