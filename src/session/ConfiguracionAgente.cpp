#include "session/ConfiguracionAgente.h"

#include <stdexcept>

#include "session/TextCase.h"

namespace v5::session {

namespace {

std::string sinBlancosFinales(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

Agente agenteDesdeERP(db::Transaction& erp, long long idEmpresa, const std::string& codigo,
                      const std::string& carpetaBD, const std::vector<SlotPedido>& slots) {
    auto filas = erp.query("SELECT IDAGENTESVENTA, CODIGO, NOMBRE FROM AGENTESVENTA WHERE CODIGO = ? AND EMPRESA = ?",
                           {codigo, idEmpresa});
    if (filas.empty())
        throw std::runtime_error("el agente " + codigo + " no existe en la empresa " + std::to_string(idEmpresa));
    Agente a;
    a.IdAgenteVenta = static_cast<int>(filas[0][0].asInt());
    a.Codigo = sinBlancosFinales(filas[0][1].asText());
    a.Nombre = sinBlancosFinales(filas[0][2].asText());
    a.RutaBD = rutaBDAgente(carpetaBD, a.Codigo);
    a.RutaBD_SQLite = rutaBDSQLiteAgente(carpetaBD, a.Codigo);

    auto ruta = erp.prepare("SELECT CODIGO, NOMBRE FROM RUTAS WHERE IDRUTAS = ?");
    auto leerRuta = [&](long long id, std::string& cod, std::string& nom) {
        if (id <= 0) return;
        ruta->execute({id});
        if (!ruta->next()) throw std::runtime_error("la ruta " + std::to_string(id) + " no existe");
        cod = sinBlancosFinales(ruta->getText(0));
        nom = sinBlancosFinales(ruta->getText(1));
        ruta->close();
    };
    for (const auto& s : slots) {
        if (s.k < 1 || s.k > routeSlotCount)
            throw std::runtime_error("la ruta " + std::to_string(s.k) + " no es de 1 a 7");
        RouteSlot& r = a.rutas[static_cast<std::size_t>(s.k - 1)];
        r.IdRutaPreventa = static_cast<int>(s.idRutaPreventa);
        r.IdRutaReparto = static_cast<int>(s.idRutaReparto);
        r.TipoCargaClientes = s.tipoCargaClientes;
        leerRuta(s.idRutaPreventa, r.CodigoRutaPreventa, r.NombreRutaPreventa);
        leerRuta(s.idRutaReparto, r.CodigoRutaReparto, r.NombreRutaReparto);
    }
    return a;
}

void ponerAgente(std::vector<AgentSettings>& agentes, const Agente& agente) {
    for (auto& a : agentes)
        if (equalsIgnoreCase(a.Codigo, agente.Codigo)) {
            a = agente;
            return;
        }
    agentes.push_back(agente);
}

}  // namespace v5::session
