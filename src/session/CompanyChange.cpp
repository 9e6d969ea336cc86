/*
 * Looks the code up exactly, case included, in the session's company list and copies that
 * company's id and group into both the remembered connection settings and the session. An unknown
 * code throws before either is changed.
 */
#include "session/CompanyChange.h"

#include <stdexcept>

namespace v5::session {

Empresa CambiarEmpresa(TDatosSesion& datos, ConnectionSettings& c, const std::string& codigo) {
    for (const auto& e : datos.qEmpresas()) {
        if (e.CODIGO != codigo) continue;
        c.UltimaEmpresa = static_cast<int>(e.IDEMPRESAS);
        c.UltimoGrupoEmpresas = static_cast<int>(e.GRUPOEMPRESAS);
        datos.sesion.IdEmpresaSesion = e.IDEMPRESAS;
        datos.sesion.IdGrupoEmpresasSesion = e.GRUPOEMPRESAS;
        return e;
    }
    throw std::runtime_error("La empresa \"" + codigo + "\" no está en la base de datos");
}

}  // namespace v5::session
