/*
 * Implements the staging-table operations: finding a kind's table, addressing one staged row by
 * its RDB$DB_KEY and key, counting and listing rows marked in error, deleting and marking rows,
 * and resolving staged codes to ERP identifiers through a table of look-ups with fallbacks. The
 * free functions work inside a unit the caller already holds. The TDatos_iGes methods wrap them in
 * onItsOwn, which begins a unit on the ERP connection, runs the work and commits, so each call is
 * its own transaction.
 */
#include "iges/Staging.h"

#include <algorithm>

namespace v5::iges {

using db::Value;

namespace {

// The look-ups: by the staged code, else the fixed default.
struct LookUp {
    int numero;
    const char* byCode;    // one parameter: the code (14: the series' id)
    const char* fallback;  // no parameter
};

// Searched in order by numero. Number 9 yields a payment form's CARTERA rather than an id. Number
// 14 is given the series' id rather than a code, so BuscarIdPorCodigo passes its value through
// unconverted.
constexpr LookUp kLookUps[] = {
    {.numero = 6,
     .byCode = "SELECT IDTARIFAS FROM TARIFAS WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDTARIFAS) FROM TARIFAS"},
    {.numero = 7,
     .byCode = "SELECT IDGRUPOSCLIENTES FROM GRUPOSCLIENTES WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDGRUPOSCLIENTES) FROM GRUPOSCLIENTES"},
    {.numero = 8,
     .byCode = "SELECT IDFORMASPAGO FROM FORMASPAGO WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDFORMASPAGO) FROM FORMASPAGO"},
    {.numero = 9,
     .byCode = "SELECT CARTERA FROM FORMASPAGO WHERE CODIGO = ?",
     .fallback = "SELECT CARTERA FROM FORMASPAGO WHERE IDFORMASPAGO = (SELECT MIN(IDFORMASPAGO) FROM FORMASPAGO)"},
    {.numero = 10,
     .byCode = "SELECT IDREGIMENESIVA FROM REGIMENESIVA WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDREGIMENESIVA) FROM REGIMENESIVA"},
    {.numero = 11,
     .byCode = "SELECT IDAGENTESVENTA FROM AGENTESVENTA WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDAGENTESVENTA) FROM AGENTESVENTA"},
    {.numero = 12,
     .byCode = "SELECT IDALMACENES FROM ALMACENES WHERE CODIGO = ?",
     .fallback = "SELECT MIN(IDALMACENES) FROM ALMACENES"},
    {.numero = 13,
     .byCode = "SELECT IDSERIESDOCUMENTOS FROM SERIESDOCUMENTOS WHERE CODIGO = ?",
     .fallback = "SELECT MAX(IDSERIESDOCUMENTOS) FROM SERIESDOCUMENTOS WHERE DOCUMENTOINTERNO = 0"},
    {.numero = 14,
     .byCode = "SELECT DOCUMENTOINTERNO FROM SERIESDOCUMENTOS WHERE IDSERIESDOCUMENTOS = ?",
     .fallback = "SELECT DOCUMENTOINTERNO FROM SERIESDOCUMENTOS WHERE IDSERIESDOCUMENTOS = "
                 "(SELECT MAX(IDSERIESDOCUMENTOS) FROM SERIESDOCUMENTOS WHERE DOCUMENTOINTERNO = 0)"},
};

// The length of IG_ERROR_MOTIVO in every staging table.
constexpr std::size_t kReasonLength = 1024;

// Returns the first column of the first row, or a null Value when there is no row. The statement
// is closed before returning in either case.
Value firstValue(intake::Unit& u, const char* sql, const std::vector<Value>& params) {
    auto& st = u.erp(sql, params);
    Value v = st.next() ? st.value(0) : Value();
    st.close();
    return v;
}

// Null, or any non-text value equal to 0, counts as not found. A text value is never treated as
// empty here, because the short-circuit skips asInt.
bool emptyId(const Value& v) {
    return v.isNull() || (v.type() != Value::Type::Text && v.asInt() == 0);
}

// Any negative tablet means all tablets and adds no filter. "first" picks WHERE when the SQL has
// none yet, else AND. This must add a mark exactly when tabletParams adds a parameter.
std::string tabletFilter(int numTableta, bool first) {
    if (numTableta < 0) return "";
    return first ? " WHERE NUMERO_TABLET = ?" : " AND NUMERO_TABLET = ?";
}

std::vector<Value> tabletParams(int numTableta) {
    if (numTableta < 0) return {};
    return {numTableta};
}

// A statement of its own, committed at once (the count, delete and mark transaction).
template <class F>
auto onItsOwn(db::FirebirdConnection& erp, F&& f) {
    intake::Unit u(erp);
    u.begin();
    auto result = f(u);
    u.commit();
    return result;
}

}  // namespace

// Linear search over the static table. The pointer stays valid for the program's life.
const StagingTable* stagingTable(int kind) {
    for (const auto& t : kStagingTables)
        if (static_cast<int>(t.kind) == kind) return &t;
    return nullptr;
}

std::string stagedRowWhere(const StagingTable& t) {
    // For IG_CLIENTES this gives " WHERE RDB$DB_KEY = ? AND CODIGO = ?", whose parameters come in
    // the same order from stagedRowParams.
    return std::string(" WHERE RDB$DB_KEY = ? AND ") + t.key + " = ?";
}

void readAndRemoveStagedRow(intake::StagedSteps<db::Row>& steps, intake::Unit& u, const std::string& readSql,
                            const std::string& deleteSql, const StagedRowId& id) {
    // The lambdas capture the unit and both SQL strings by reference and the id by value, so u,
    // readSql and deleteSql must outlive the steps.
    steps.read = [&u, &readSql, id]() -> std::optional<db::Row> {
        auto rows = u.staging(readSql, stagedRowParams(id)).fetchAll();
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    };
    steps.remove = [&u, &deleteSql, id](const db::Row&) {
        u.staging(deleteSql, stagedRowParams(id));
        // Succeeds only when exactly one row was deleted. Zero means the row had already gone.
        return u.changed() == 1;
    };
}

std::vector<Value> stagedRowParams(const StagedRowId& id) {
    return {id.dbKey, id.key};
}

void markStagedRow(intake::Unit& u, const StagingTable& t, const StagedRowId& id, const std::string& reason) {
    // The reason is cut to 1024 characters (bytes of the string) and comes first, matching the SET
    // before the WHERE's db key and key.
    std::vector<Value> params{reason.substr(0, kReasonLength)};
    for (auto& p : stagedRowParams(id)) params.push_back(std::move(p));
    u.staging(std::string("UPDATE ") + t.table + " SET IG_ERROR_SN = 1, IG_ERROR_MOTIVO = ?" + stagedRowWhere(t),
              params);
}

Value BuscarIdPorCodigo(intake::Unit& u, int numero, const Value& codigo) {
    const auto* l = std::find_if(std::begin(kLookUps), std::end(kLookUps),
                                 [numero](const LookUp& x) { return x.numero == numero; });
    // An unknown number returns null without querying.
    if (l == std::end(kLookUps)) return Value();
    // Codes are text in the ERP; the other product stages them as numbers.
    const Value code = numero == 14 || codigo.isNull() ? codigo : Value(codigo.asText());
    // A null code skips straight to the fallback. For example, number 8 with code 3 searches
    // FORMASPAGO for "3"; if no row is found the result is null, so MIN(IDFORMASPAGO) is used
    // instead.
    Value v = code.isNull() ? Value() : firstValue(u, l->byCode, {code});
    if (emptyId(v)) v = firstValue(u, l->fallback, {});
    return v;
}

long long TDatos_iGes::ContarRegistros(int tabla, bool conError, int numTableta) {
    const StagingTable* t = stagingTable(tabla);
    if (!t) return 0;
    // COUNT of the key leaves out rows whose key is null.
    std::string sql = std::string("SELECT COUNT(") + t->key + ") AS CUENTA FROM " + t->table;
    if (conError) sql += " WHERE IG_ERROR_SN = 1";
    // With conError the WHERE is already present, so the tablet filter joins with AND. For
    // example, conError with tablet 4 gives "... WHERE IG_ERROR_SN = 1 AND NUMERO_TABLET = ?".
    sql += tabletFilter(numTableta, !conError);
    return onItsOwn(erp_,
                    [&](intake::Unit& u) { return firstValue(u, sql.c_str(), tabletParams(numTableta)).asInt(); });
}

// Each of the two counts per table commits in its own transaction, so a table's total and error
// count are read separately.
std::vector<KindCount> TDatos_iGes::counts(int numTableta) {
    std::vector<KindCount> out;
    for (const auto& t : kStagingTables)
        out.push_back({&t, ContarRegistros(static_cast<int>(t.kind), false, numTableta),
                       ContarRegistros(static_cast<int>(t.kind), true, numTableta)});
    return out;
}

std::vector<ErrorRow> TDatos_iGes::errors(int numTableta) {
    return onItsOwn(erp_, [&](intake::Unit& u) {
        std::vector<ErrorRow> out;
        for (const auto& t : kStagingTables) {
            // The WHERE is always present, so the tablet filter is joined with AND. All five
            // tables are read within one unit.
            const std::string sql = std::string("SELECT ") + t.key + ", IG_ERROR_MOTIVO, NUMERO_TABLET FROM " +
                                    t.table + " WHERE IG_ERROR_SN = 1" + tabletFilter(numTableta, false);
            for (const auto& r : u.erp(sql, tabletParams(numTableta)).fetchAll())
                out.push_back(
                    {t.kind, r[0].asText(), r[1].asText(), static_cast<int>(r[2].isNull() ? 0 : r[2].asInt())});
        }
        return out;
    });
}

bool TDatos_iGes::BorrarRegistro_iGes(int tabla, const StagedRowId& id) {
    const StagingTable* t = stagingTable(tabla);
    // False for an unknown kind, without opening a transaction.
    if (!t) return false;
    return onItsOwn(erp_, [&](intake::Unit& u) {
        u.staging(std::string("DELETE FROM ") + t->table + stagedRowWhere(*t), stagedRowParams(id));
        return u.changed() == 1;
    });
}

bool TDatos_iGes::MarcarError_iGes(int tabla, const StagedRowId& id, const std::string& motivo) {
    const StagingTable* t = stagingTable(tabla);
    if (!t) return false;
    return onItsOwn(erp_, [&](intake::Unit& u) {
        markStagedRow(u, *t, id, motivo);
        // True only when exactly one row took the mark.
        return u.changed() == 1;
    });
}

Value TDatos_iGes::BuscarIdPorCodigo(int numero, const Value& codigo) {
    return onItsOwn(erp_, [&](intake::Unit& u) { return iges::BuscarIdPorCodigo(u, numero, codigo); });
}

}  // namespace v5::iges
