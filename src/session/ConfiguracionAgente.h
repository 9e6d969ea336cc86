#pragma once
// An agent configured from the ERP, as the tablet configuration does: its id and name
// from AGENTESVENTA, each route slot's codes and names from RUTAS, its database paths
// under the data folder.

#include <string>
#include <vector>

#include "db/Database.h"
#include "session/Agentes.h"

namespace v5::session {

struct SlotPedido {
    int k = 1;  // 1 to 7
    long long idRutaPreventa = 0;
    long long idRutaReparto = 0;
    int tipoCargaClientes = 0;  // 0 "Preventa + Reparto", 1 "Preventa = Reparto"
};

// Throws std::runtime_error naming what the ERP lacks (agent of the company, route).
Agente agenteDesdeERP(db::Transaction& erp, long long idEmpresa, const std::string& codigo,
                      const std::string& carpetaBD, const std::vector<SlotPedido>& slots);

// Replaces the agent of the same code (ignoring case) or adds it, keeping the order.
void ponerAgente(std::vector<AgentSettings>& agentes, const Agente& agente);

}  // namespace v5::session
