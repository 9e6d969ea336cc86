#pragma once
// Sign-in through the administration database, without its dialog: the administration
// path from server and drive, the databases the user may open, the administrator's
// password, opening the ERP and choosing the company.

#include <optional>
#include <string>
#include <vector>

#include "ports/MessageDialogs.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

namespace v5::session {

// "localHost" when the server text names this PC ("(Mi PC)"), else the text itself.
std::string servidorEfectivo(const std::string& maquinaCentral);
std::string rutaAdministrador(const std::string& servidor, const std::string& unidad);

inline constexpr const char* kErrorConexionAdministrador =
    "No se ha podido establecer la conexión con el Administrador de Kelmora5 SQL, verifique Usuario y Contraseña.";

class SignIn {
public:
    SignIn(TDatosSesion& datos, ports::MessageDialogs& dialogs) : datos_(datos), dialogs_(dialogs) {}

    // Entering the database list: opens the administration database with the typed
    // credentials and lists the databases the user may open (sorted by name). Nothing
    // when a field is empty or the administration database cannot be read; the failure
    // has been shown.
    std::optional<std::vector<BaseDeDatos>> entrarListaBasesDatos(ConnectionSettings& c,
                                                                  const std::string& maquinaCentral);

    // Leaving the database list with a chosen name: opens the ERP database (a failure
    // reaches the caller) and chooses the company, the remembered one or the first.
    // Returns the chosen company; throws when the name is not in the list.
    Empresa salirListaBasesDatos(ConnectionSettings& c, const std::string& nombreBaseDatos);

private:
    TDatosSesion& datos_;
    ports::MessageDialogs& dialogs_;
    std::vector<BaseDeDatos> bases_;
};

}  // namespace v5::session
