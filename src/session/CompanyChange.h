#pragma once
// The company chosen in the main window becomes the session's: the remembered choice, and
// the company and group every loader and import filters the ERP by. Without it, orders
// from the new company's tablets would be booked into the sign-in company.

#include <string>

#include "session/DatosSesion.h"
#include "session/Settings.h"

namespace v5::session {

// Reads the company list again, as sign-in does, and makes the company with this code
// (and its group) the remembered choice and the session's. Returns that company. Throws,
// changing nothing, when the ERP cannot be read or no company has the code.
Empresa CambiarEmpresa(TDatosSesion& datos, ConnectionSettings& c, const std::string& codigo);

}  // namespace v5::session
