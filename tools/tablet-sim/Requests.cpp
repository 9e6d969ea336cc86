// Requests, as the tablet leaves them in PETICIONES.

#include <algorithm>
#include <array>

#include "Internal.h"

namespace v5::tabletsim {

namespace {

// Exact matches only, so lowercase "e" or "ma" is refused.
constexpr std::array<std::string_view, 2> kTypes = {"E", "R"};
constexpr std::array<std::string_view, 4> kKinds = {"MA", "AR", "CL", "PE"};

// The column domains would refuse these too, but with a message that names no argument.
void check(const RequestInput& input, int all) {
    if (std::find(kTypes.begin(), kTypes.end(), input.type) == kTypes.end())
        throw UsageError("tipo de petición '" + input.type + "' no válido: E o R");
    if (std::find(kKinds.begin(), kKinds.end(), input.kind) == kKinds.end())
        throw UsageError("clase de petición '" + input.kind + "' no válida: MA, AR, CL o PE");
    // Checks the resolved flag, so a defaulted value always passes and only an explicit value
    // other than 0 or 1 throws.
    if (all != 0 && all != 1) throw UsageError("TODOS_SN es 0 o 1");
    // An absent day skips the check; 8 passes because it lies inside 1 to 31.
    if (input.day && (*input.day < 1 || *input.day > 31)) throw UsageError("DIA_RUTA va de 1 a 31 (8: toda la semana)");
    // A code of 26 characters truncates to 25, differs from the input and throws; 25 or fewer come
    // back unchanged.
    if (detail::truncateChars(input.code, 25) != input.code) throw UsageError("el código pasa de 25 caracteres");
}

}  // namespace

RequestResult leaveRequest(db::Transaction& tx, const RequestInput& input) {
    // An empty code with no explicit flag gives 1, and a code such as "A1" gives 0.
    const int all = input.all.value_or(input.code.empty() ? 1 : 0);
    check(input, all);
    // The same lookup the procedure makes, to tell the caller what it got back.
    auto pending = tx.query(
        "SELECT FIRST 1 IDPETICIONES, ACTUALIZADO_SN FROM PETICIONES WHERE TIPO_PETICION = ? AND "
        "CLASE_PETICION = ? AND CODIGO = ? AND TODOS_SN = ? AND RECIBIDO_SN = 0 ORDER BY IDPETICIONES",
        {input.type, input.kind, input.code, all});

    // The pending lookup above has to run before the procedure, so it sees only the request that
    // existed before this call.
    db::StoredProcedure p(tx, "PRINSERTARPETICION");
    p.set("PARFECHA_PETICION", input.when.value_or(db::Timestamp::now()));
    p.set("PARTIPO_PETICION", input.type).set("PARCLASE_PETICION", input.kind).set("PARCODIGO", input.code);
    p.set("PARTODOS_SN", all).set("PARDIA_RUTA", input.day ? db::Value(*input.day) : db::Value());
    p.set("PARACTUALIZADO_SN", 0).set("PARRECIBIDO_SN", 0);
    p.execute();

    RequestResult r;
    r.id = p.get("PARIDPETICION").asInt();
    // If the procedure hands back the pending row's id, the request was reused: pending id 12 and
    // returned id 12 gives created false, and answered is then that row's ACTUALIZADO_SN. Any
    // other id, or no pending row, counts as new.
    r.created = pending.empty() || pending[0][0].asInt() != r.id;
    r.answered = !r.created && pending[0][1].asInt() == 1;
    return r;
}

RequestResult leaveRequest(db::Connection& conn, const RequestInput& input) {
    return detail::inOneTransaction(conn, [&](db::Transaction& tx) { return leaveRequest(tx, input); });
}

// Returns the number of rows updated, 0 when nothing was answered.
std::int64_t markReceived(db::Transaction& tx) {
    return static_cast<std::int64_t>(
        tx.execute("UPDATE PETICIONES SET RECIBIDO_SN = 1 WHERE ACTUALIZADO_SN = 1 AND RECIBIDO_SN = 0"));
}

std::vector<AnsweredRequest> answeredRequests(db::Transaction& tx) {
    std::vector<AnsweredRequest> out;
    for (const auto& r :
         tx.query("SELECT IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA FROM PETICIONES "
                  "WHERE ACTUALIZADO_SN = 1 AND RECIBIDO_SN = 0 ORDER BY IDPETICIONES"))
        out.push_back({.id = r[0].asInt(),
                       .type = r[1].asText(),
                       .kind = r[2].asText(),
                       .code = r[3].isNull() ? std::string() : r[3].asText(),
                       .all = r[4].isNull() ? 0 : static_cast<int>(r[4].asInt()),
                       .day = r[5].isNull() ? std::nullopt : std::optional<int>(static_cast<int>(r[5].asInt()))});
    return out;
}

std::int64_t markReceived(db::Connection& conn) {
    return detail::inOneTransaction(conn, [](db::Transaction& tx) { return markReceived(tx); });
}

}  // namespace v5::tabletsim
