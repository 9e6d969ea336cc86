#pragma once
// The ERP user preferences the order import needs: 31 (prices include VAT) and 100 (the
// fixed series of the delivery notes made from tablet orders), per signed-in user and
// company. A preference that cannot be read is 0.

#include "session/DatosSesion.h"

namespace v5::session {

struct PreferenciasUsuario {
    int PreciosConIVAVentas = 0;   // preference 31
    int IdSerieFijaAlbaranes = 0;  // preference 100
};

// VALOR of PREFERENCIASUSUARIOS for the preference, the user ParIdUsuario and the company,
// read as a whole number; 0 when there is no row, the value is empty or not a number, or
// the reading fails.
int LeerPreferenciaUsuario(TDatosSesion& datos, int preferencia, long long UltimaEmpresa);

PreferenciasUsuario LeerPreferencias(TDatosSesion& datos, long long UltimaEmpresa);

}  // namespace v5::session
