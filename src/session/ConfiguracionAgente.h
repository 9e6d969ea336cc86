#pragma once
// An agent configured from the ERP, as the tablet configuration does: its id and name
// from AGENTESVENTA, each route slot's codes and names from RUTAS, its database paths
// under the data folder; and the checks of what an operator gives for it (route slots,
// data folder) before anything is done.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// A route slot written "K:PREVENTA:REPARTO[:TIPO]": K from 1 to 7, each route id from 0
// (none) to the largest the ERP's integer ids hold, TIPO 0 or 1 (0 when left out); digits
// only. Throws std::invalid_argument saying what is wrong.
SlotPedido parseSlot(std::string_view texto);
// Several slots, each number at most once.
std::vector<SlotPedido> parseSlots(const std::vector<std::string>& textos);

// Why new agents' databases cannot go under this data folder, or nothing when they can.
// A missing folder is created first (with its missing parents). This program must be able
// to create agent folders in it and give them to the database server's group, and the
// server (user firebird) must be able to reach them.
std::optional<std::string> motivoCarpetaDatosNoValida(const std::filesystem::path& carpeta);

// Throws std::runtime_error naming what the ERP lacks (agent of the company, route).
Agente agenteDesdeERP(db::Transaction& erp, long long idEmpresa, const std::string& codigo,
                      const std::string& carpetaBD, const std::vector<SlotPedido>& slots);

// Replaces the agent of the same code (ignoring case) or adds it, keeping the order.
void ponerAgente(std::vector<AgentSettings>& agentes, const Agente& agente);

struct AgenteConfigurado {
    Agente agente;                       // as written to the settings file
    bool nuevo = false;                  // it was not configured before
    GeneralSettings general;             // the general keys to write with it
    std::vector<AgentSettings> agentes;  // the whole list to write, this agent in its place
};

// Adds or changes one agent of the prefix, without writing: what the settings file is to
// hold afterwards. A new agent gets its paths under the data folder (carpetaDatos, else
// CARPETABD), which is checked first, and its folder. An agent already configured keeps its
// paths and every route slot not named in `slots`; its id and name are read again. A
// carpetaDatos given becomes CARPETABD, for the agents added later. Throws
// std::runtime_error with the reason (bad code, unusable data folder, not in the ERP).
AgenteConfigurado prepararAgente(const Settings& settings, const std::string& prefijo, db::Transaction& erp,
                                 long long idEmpresa, const std::string& codigo, const std::string& carpetaDatos,
                                 const std::vector<SlotPedido>& slots);

// The same, then the general keys and the agents written in one replacement of the settings
// file; nothing is written when it throws.
AgenteConfigurado configurarAgente(const Settings& settings, const std::string& prefijo, db::Transaction& erp,
                                   long long idEmpresa, const std::string& codigo, const std::string& carpetaDatos,
                                   const std::vector<SlotPedido>& slots);

}  // namespace v5::session
