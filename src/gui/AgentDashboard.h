#pragma once
// The tablets at a glance: one row per agent with its last poll, what is still pending and
// its last error, from the same figures as `vendalta5-cli status`. A row with an error is
// red, a row with work still pending after a poll is yellow, so that a stuck tablet stands
// out.

#include <QTableWidget>

#include <map>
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
        BaseDatos,
        UltimaConsulta,
        PeticionesPendientes,
        PedidosPendientes,
        ClientesNuevos,
        UltimaAtendida,
        UltimoError,
        ColumnCount
    };

    explicit AgentDashboard(QWidget* parent = nullptr);

    void mostrar(const std::vector<requests::AgentStatus>& estados);

    QString texto(int row, Column column) const;

    static const QColor colorError;
    static const QColor colorPendiente;
};

// "E AR 1, R PE 2" for the kinds with pending requests; "0" when none.
QString peticionesTexto(const std::map<std::string, int>& porClase);

// Requests, orders or new clients still waiting.
bool conPendientes(const requests::AgentStatus& estado);

}  // namespace v5::gui
