/*
 * Reads integer user preferences from PREFERENCIASUSUARIOS for the session's user and a given
 * company, and turns every missing row, unreadable value or failure into 0. LeerPreferencias calls
 * LeerPreferenciaUsuario once per preference, so each preference gets its own short read-only
 * transaction.
 */
#include "session/Preferencias.h"

#include <charconv>

namespace v5::session {

namespace {

// Trims blanks at both ends and allows one leading '+'. The rest must parse in full as a decimal
// int, or the result is 0. For example, " 42 " gives 42, while "4x", "" and a value too large for
// int all give 0.
int wholeNumber(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    int value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc{} || end != last) return 0;
    return value;
}

}  // namespace

int LeerPreferenciaUsuario(TDatosSesion& datos, int preferencia, long long UltimaEmpresa) {
    try {
        // A short transaction of its own: the ERP attachment stays open all day and must
        // not hold back the server's garbage collection.
        db::TxOptions o = db::TxOptions::readCommittedWait();
        o.readOnly = true;
        auto tx = datos.BaseDatosKelmora5().begin(o);
        auto v =
            tx->scalar("SELECT VALOR FROM PREFERENCIASUSUARIOS WHERE PREFERENCIA = ? AND USUARIO = ? AND EMPRESA = ?",
                       {preferencia, datos.sesion.ParIdUsuario, UltimaEmpresa});
        tx->commit();
        // A NULL VALOR counts as 0, the same as a missing row.
        if (v.isNull()) return 0;
        return wholeNumber(v.asText());
    } catch (const std::exception&) {
        return 0;
    }
}

PreferenciasUsuario LeerPreferencias(TDatosSesion& datos, long long UltimaEmpresa) {
    return {.PreciosConIVAVentas = LeerPreferenciaUsuario(datos, 31, UltimaEmpresa),
            .IdSerieFijaAlbaranes = LeerPreferenciaUsuario(datos, 100, UltimaEmpresa)};
}

}  // namespace v5::session
