/*
 * Drives the two steps of signing in on the shared session data. entrarListaBasesDatos opens the
 * administration database and keeps the databases it lists in bases_. salirListaBasesDatos must
 * then be called with a name from that list to open the ERP database and settle the company. Both
 * steps copy the ConnectionSettings fields into datos_.sesion before opening anything. They write
 * the effective server and the chosen company back into the settings so the caller can save them.
 */
#include "session/SignIn.h"

#include <stdexcept>

namespace v5::session {

std::string servidorEfectivo(const std::string& maquinaCentral) {
    // Any text containing the marker becomes "localHost", so the default UltimoServidor maps here
    // too.
    if (maquinaCentral.find("(Mi PC)") != std::string::npos) return "localHost";
    return maquinaCentral;
}

std::string rutaAdministrador(const std::string& servidor, const std::string& unidad) {
    // For example, server "localHost" and drive "C" give "localHost:C:" followed by the fixed
    // path.
    return servidor + ":" + unidad + ":\\Kelmora5SQL\\Administrador\\ADMINISTRACIONK5.GDB";
}

std::optional<std::vector<BaseDeDatos>> SignIn::entrarListaBasesDatos(ConnectionSettings& c,
                                                                      const std::string& maquinaCentral) {
    if (maquinaCentral.empty() || c.UltimaUnidad.empty() || c.UltimoUsuario.empty() || c.UltimaClave.empty())
        return std::nullopt;
    std::string servidor = servidorEfectivo(maquinaCentral);
    c.UltimoServidor = servidor;
    datos_.sesion.UltimoServidor = servidor;
    datos_.sesion.UsuarioSesion = c.UltimoUsuario;
    datos_.sesion.ClaveSesion = c.UltimaClave;
    // Cleared before the attempt so a failed sign-in keeps no administrator password from an
    // earlier one.
    datos_.sesion.PasswordSYSDBA.clear();
    try {
        datos_.AbrirBD_Administrador(datos_.sesion.UsuarioSesion, datos_.sesion.ClaveSesion,
                                     rutaAdministrador(servidor, c.UltimaUnidad));
        bases_ = datos_.qBasesDeDatos(datos_.sesion.UsuarioSesion);
        datos_.sesion.PasswordSYSDBA = datos_.qUsuarioSYSDBA();
        return bases_;
    } catch (const std::exception&) {
        // With an empty list, any later salirListaBasesDatos throws until an entry succeeds.
        bases_.clear();
        dialogs_.showMessage(kErrorConexionAdministrador);
        return std::nullopt;
    }
}

Empresa SignIn::salirListaBasesDatos(ConnectionSettings& c, const std::string& nombreBaseDatos) {
    const BaseDeDatos* elegida = nullptr;
    // With duplicate names, the last match is taken.
    for (const auto& b : bases_)
        if (b.NOMBREBASEDEDATOS == nombreBaseDatos) elegida = &b;
    if (!elegida) throw std::runtime_error("La base de datos \"" + nombreBaseDatos + "\" no está en la lista");
    // Set before the ERP database is opened, so it holds the new name even when opening throws.
    c.UltimaBaseDatos = nombreBaseDatos;
    auto& s = datos_.sesion;
    s.RutaBDServidor = elegida->RUTABASEDEDATOS;
    s.IdEmpresaSesion = c.UltimaEmpresa;
    s.IdGrupoEmpresasSesion = c.UltimoGrupoEmpresas;
    s.UsuarioSesion = c.UltimoUsuario;
    s.ClaveSesion = c.UltimaClave;
    datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());

    auto empresas = datos_.qEmpresas();
    if (empresas.empty()) throw std::runtime_error("La base de datos \"" + nombreBaseDatos + "\" no tiene empresas");
    Empresa elegidaEmpresa = empresas.front();
    // A remembered id of 0 or less, or one not found among the companies, leaves the first company
    // chosen.
    if (c.UltimaEmpresa > 0)
        for (const auto& e : empresas)
            if (e.IDEMPRESAS == c.UltimaEmpresa) elegidaEmpresa = e;
    c.UltimaEmpresa = static_cast<int>(elegidaEmpresa.IDEMPRESAS);
    c.UltimoGrupoEmpresas = static_cast<int>(elegidaEmpresa.GRUPOEMPRESAS);
    s.IdEmpresaSesion = elegidaEmpresa.IDEMPRESAS;
    // The group follows the company actually chosen, also when the remembered one is gone.
    s.IdGrupoEmpresasSesion = elegidaEmpresa.GRUPOEMPRESAS;
    return elegidaEmpresa;
}

}  // namespace v5::session
