/*
 * Reads, edits and deletes the rows that the tablets staged in the ERP's staging tables, presented
 * as grids of typed columns. Each view's SELECT is built from its declaration: the row's DB_KEY,
 * its key and its error flag come first, then one expression per declared column. Each expression
 * is read from the staging table S or from a left-joined client or payment table. Cells pass
 * between database values and grid text through cellText and cellValue, using comma decimals and
 * dd/mm/yyyy dates. Every public read or write runs in its own read-committed transaction, which
 * commits as soon as its work returns.
 */
#include "iges/StagedRows.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace v5::iges {

using db::Value;

namespace {

// What each view reads besides its columns: the staging table as S, with its joins.
struct ViewSource {
    StagedView view;
    const char* from;
};

// sourceOf dereferences its search result without a check, so every StagedView that is read must
// have an entry here.
constexpr ViewSource kSources[] = {
    {StagedView::Clientes, "IG_CLIENTES S"},
    {StagedView::Visitas, "IG_AGENDA_NOTAS S LEFT JOIN CLIENTES C ON C.IDCLIENTES = S.ID"},
    // The client is staged as its identifier written as text; compared as text, so that a
    // staged value that is not a number shows no client instead of failing the read.
    {StagedView::Ventas,
     "IG_CABECERAS S LEFT JOIN CLIENTES C ON CAST(C.IDCLIENTES AS VARCHAR(18)) = S.CLIENTE "
     "LEFT JOIN FORMASPAGO F ON F.CODIGO = S.FORMAPAGO"},
    {StagedView::Cobros, "IG_DOCUMENTOSCOBRO S LEFT JOIN CLIENTES C ON C.IDCLIENTES = S.CLIENTEORIGEN"},
};

// The expression a view's column is read from: the staging table's own, or a join's.
struct ColumnSource {
    const char* field;
    const char* expr;
};

// Declared columns whose value does not come from a staging column of the same name; they are
// matched by field name in every view. TipoNota is read from S.IG_TIPO and later rewritten by rows
// into a note name.
constexpr ColumnSource kJoined[] = {
    {"CODIGOCLIENTE", "C.CODIGO"},
    {"NOMBRECLIENTE1", "C.NOMBRE"},
    {"NOMBREFORMAPAGO", "F.NOMBRE"},
    {"TipoNota", "S.IG_TIPO"},
};

// The NOMBRECLIENTE test runs before the kJoined lookup. For example, Cobros' NOMBRECLIENTE reads
// C.NOMBRE, its CODIGOCLIENTE reads C.CODIGO through kJoined, and its FACTURAVTO falls through to
// S.FACTURAVTO.
std::string expressionOf(StagedView view, const StagedColumn& c) {
    // The agenda notes' and collections' client name is the joined client's.
    if (std::string(c.field) == "NOMBRECLIENTE" && view != StagedView::Ventas) return "C.NOMBRE";
    for (const auto& j : kJoined)
        if (std::string(c.field) == j.field) return j.expr;
    return std::string("S.") + c.field;
}

// Only an exact "F" or "A" is recognised; null, empty or any other text, including a lowercase
// "f", is shown as "Pedido".
std::string noteType(const Value& igTipo) {
    const std::string t = igTipo.isNull() ? "" : igTipo.asText();
    if (t == "F") return "Factura";
    if (t == "A") return "Albarán";
    return "Pedido";
}

// Precondition: the view has an entry in kSources.
const ViewSource& sourceOf(StagedView view) {
    return *std::find_if(std::begin(kSources), std::end(kSources),
                         [view](const ViewSource& s) { return s.view == view; });
}

// Must agree with tabletWhere: any negative number means all tablets and gives no parameter, while
// tablet 3 gives {3} to match the single placeholder.
std::vector<Value> tabletParams(int numTableta) {
    if (numTableta < 0) return {};
    return {numTableta};
}

// Uses the alias S, so callers must name the staging table S in their FROM clause.
std::string tabletWhere(int numTableta) {
    return numTableta < 0 ? "" : " WHERE S.NUMERO_TABLET = ?";
}

// The columns every view opens and ends with.
const StagedColumn kTabletNumber{.field = "NUMERO_TABLET", .title = "Nº Tab", .width = 5, .cell = CellKind::Integer};
const StagedColumn kTabletName{.field = "NOMBRE_TABLET", .title = "Tableta", .width = 15, .cell = CellKind::Text};
// The staged reason for failure; it closes every view and the line columns.
const StagedColumn kReason{.field = "IG_ERROR_MOTIVO", .title = "Error", .width = 50, .cell = CellKind::Text};

// A read row: where it lies, its key and its error flag first, then the columns.
StagedRow stagedRowOf(const db::Row& r) {
    // Relies on the SELECT order used by rows and lines: 0 is the DB_KEY as text, 1 is the key and
    // 2 is IG_ERROR_SN. A row counts as in error only when the flag is exactly 1, so a null flag
    // means no error. values from index 3 line up one to one with the declared columns.
    return {.id = {r[0].asText(), r[1]},
            .inError = !r[2].isNull() && r[2].asInt() == 1,
            .values = std::vector<Value>(r.values.begin() + 3, r.values.end())};
}

// If f throws, the commit is skipped and the exception reaches the caller; the result is returned
// only after the commit succeeds.
template <class F>
auto inTransaction(db::FirebirdConnection& erp, F&& f) {
    auto tx = erp.begin(db::TxOptions::readCommittedWait());
    auto result = f(*tx);
    tx->commit();
    return result;
}

// "12", "-3": a whole number, nothing else.
bool parseInteger(const std::string& text, long long& out) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        out = std::stoll(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    // stoll also accepts a leading "+" and a leading blank. Trailing text such as "12abc" stops
    // early, so used is smaller than the size and the parse is refused. An overflow throws
    // out_of_range, which is caught above and also refused.
    return used == text.size();
}

// Only spaces and tabs are stripped; a string made only of them gives "".
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// stagedView indexes this vector by the enum's numeric value, so the entries must stay in
// StagedView order. Only columns marked editable are accepted by update.
const std::vector<StagedViewDecl>& stagedViews() {
    static const std::vector<StagedViewDecl> views = {
        {.view = StagedView::Clientes,
         .kind = Kind::Clientes,
         .title = "Clientes",
         .columns =
             {kTabletNumber,
              kTabletName,
              {.field = "CODIGO", .title = "Código", .width = 7, .cell = CellKind::Text, .editable = true},
              {.field = "NOMBRE", .title = "Nombre", .width = 35, .cell = CellKind::Text, .editable = true},
              {.field = "RAZONSOCIAL", .title = "Razón Social", .width = 35, .cell = CellKind::Text, .editable = true},
              {.field = "NIF", .title = "N.I.F.", .width = 12, .cell = CellKind::Text, .editable = true},
              {.field = "DIRECCION", .title = "Dirección", .width = 35, .cell = CellKind::Text, .editable = true},
              {.field = "LOCALIDAD", .title = "Localidad", .width = 25, .cell = CellKind::Text, .editable = true},
              {.field = "TELEFONO1", .title = "Teléfono", .width = 15, .cell = CellKind::Text, .editable = true},
              kReason}},
        {.view = StagedView::Visitas,
         .kind = Kind::AgendaNotas,
         .title = "Visitas",
         .columns =
             {kTabletNumber,
              kTabletName,
              {.field = "IDNOTA", .title = "Nº Nota", .width = 10, .cell = CellKind::Integer},
              {.field = "CODIGOCLIENTE", .title = "Cód. Cliente", .width = 7, .cell = CellKind::Text},
              {.field = "NOMBRECLIENTE", .title = "Cliente", .width = 35, .cell = CellKind::Text},
              {.field = "TEXTO_TAREA", .title = "Texto Visita", .width = 50, .cell = CellKind::Text, .editable = true},
              kReason}},
        {.view = StagedView::Ventas,
         .kind = Kind::Cabeceras,
         .title = "Ventas",
         .columns = {kTabletNumber,
                     kTabletName,
                     {.field = "TipoNota", .title = "Tipo Nota", .width = 10, .cell = CellKind::Text},
                     {.field = "NUMERO", .title = "Nº", .width = 6, .cell = CellKind::Integer, .editable = true},
                     {.field = "FECHAPEDIDO", .title = "Fecha", .width = 10, .cell = CellKind::Date, .editable = true},
                     {.field = "CODIGOCLIENTE", .title = "Cód. Cliente", .width = 7, .cell = CellKind::Text},
                     {.field = "NOMBRECLIENTE1", .title = "Cliente", .width = 35, .cell = CellKind::Text},
                     {.field = "IMPORTEPEDIDO",
                      .title = "Total Importe",
                      .width = 10,
                      .cell = CellKind::Amount,
                      .editable = true},
                     {.field = "NOMBREFORMAPAGO", .title = "F. Pago", .width = 15, .cell = CellKind::Text},
                     kReason}},
        {.view = StagedView::Cobros,
         .kind = Kind::DocumentosCobro,
         .title = "Cobros",
         .columns =
             {kTabletNumber,
              kTabletName,
              {.field = "FACTURAVTO", .title = "Factura/Vto.", .width = 20, .cell = CellKind::Text, .editable = true},
              {.field = "CODIGOCLIENTE", .title = "Cód. Cliente", .width = 7, .cell = CellKind::Text},
              {.field = "NOMBRECLIENTE", .title = "Cliente", .width = 35, .cell = CellKind::Text},
              {.field = "IMPORTEDOCUMENTO",
               .title = "Importe",
               .width = 12,
               .cell = CellKind::Amount,
               .editable = true},
              {.field = "FECHAVTOREAL", .title = "Fecha Vto.", .width = 18, .cell = CellKind::Date, .editable = true},
              {.field = "IMPORTECOBRADO", .title = "Cobrado", .width = 10, .cell = CellKind::Amount, .editable = true},
              kReason}},
    };
    return views;
}

// at throws out_of_range for a view value beyond the declared entries.
const StagedViewDecl& stagedView(StagedView view) {
    return stagedViews().at(static_cast<std::size_t>(view));
}

// All of these are read straight from IG_LINEAS with no joins. None is marked editable, and lines
// take no update path here.
const std::vector<StagedColumn>& stagedLineColumns() {
    static const std::vector<StagedColumn> columns = {
        {.field = "ARTICULO", .title = "Código", .width = 14, .cell = CellKind::Text},
        {.field = "NOMBREARTICULO", .title = "Producto", .width = 35, .cell = CellKind::Text},
        {.field = "CANTIDADCAJAS", .title = "Cajas", .width = 10, .cell = CellKind::Amount},
        {.field = "CANTIDADPEDIDASTOCK1", .title = "Unidades", .width = 10, .cell = CellKind::Amount},
        {.field = "PRECIO", .title = "Precio", .width = 10, .cell = CellKind::Amount},
        {.field = "IMPORTELINEA", .title = "Total", .width = 10, .cell = CellKind::Amount},
        {.field = "PORCENTAJEIVA", .title = "% IVA", .width = 7, .cell = CellKind::Amount},
        kReason,
    };
    return columns;
}

// Null gives an empty cell for every kind. Amounts get two decimals with a comma and no thousands
// separator, so 1234.5 becomes "1234,50". A date at exactly midnight shows only day/month/year;
// otherwise the time is appended.
std::string cellText(CellKind cell, const Value& v) {
    if (v.isNull()) return "";
    char buffer[64];
    switch (cell) {
        case CellKind::Text: return v.asText();
        case CellKind::Integer: return std::to_string(v.asInt());
        case CellKind::Amount: {
            std::snprintf(buffer, sizeof buffer, "%.2f", v.asDouble());
            std::string s = buffer;
            std::replace(s.begin(), s.end(), '.', ',');
            return s;
        }
        case CellKind::Date: {
            const db::Timestamp t = v.asTimestamp();
            if (t.hour == 0 && t.minute == 0 && t.second == 0)
                std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", t.day, t.month, t.year);
            else
                std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                              t.minute, t.second);
            return buffer;
        }
    }
    // Reached only for a CellKind outside the cases above.
    return v.asText();
}

// Text is stored exactly as typed, untrimmed, so an empty text stays an empty string rather than
// null. Other kinds are trimmed, and a blank entry becomes null. A malformed entry throws
// invalid_argument carrying a Spanish message for the operator.
Value cellValue(CellKind cell, const std::string& raw) {
    if (cell == CellKind::Text) return Value(raw);
    const std::string text = trimmed(raw);
    if (text.empty()) return Value();
    switch (cell) {
        case CellKind::Text: break;
        case CellKind::Integer: {
            long long n = 0;
            if (!parseInteger(text, n)) throw std::invalid_argument("\"" + text + "\" no es un número entero");
            return Value(n);
        }
        case CellKind::Amount: {
            std::string s = text;
            // Comma is the decimal sign, so "12,5" gives 12.5. "1.234,5" becomes "1.234.5"; stod
            // stops after 1.234 with used 5 of 7, so the entry is refused.
            std::replace(s.begin(), s.end(), ',', '.');
            std::size_t used = 0;
            double d = 0;
            try {
                d = std::stod(s, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != s.size()) throw std::invalid_argument("\"" + text + "\" no es un importe");
            return Value(d);
        }
        case CellKind::Date: {
            db::Timestamp t;
            int n = 0;
            // Each %n records how many characters were consumed at the end of each accepted shape:
            // date alone, date with hours and minutes, or with seconds. The %n directives do not
            // count in the return value, so got is 3, 5 or 6. Requiring n to equal the length
            // rejects trailing text or a partial time.
            const int got = std::sscanf(text.c_str(), "%d/%d/%d%n %d:%d%n:%d%n", &t.day, &t.month, &t.year, &n, &t.hour,
                                        &t.minute, &n, &t.second, &n);
            const bool shape = (got == 3 || got == 5 || got == 6) && static_cast<std::size_t>(n) == text.size();
            const bool valid = shape && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.year >= 1 && t.hour < 24 &&
                               t.minute < 60 && t.second < 60 &&
                               db::Timestamp::fromModifiedJulianDay(t.modifiedJulianDay()).day == t.day;
            if (!valid) throw std::invalid_argument("\"" + text + "\" no es una fecha (dd/mm/aaaa)");
            // With no time given, the timestamp is forced to midnight, which cellText then shows
            // as a bare date.
            if (got == 3) t.hour = t.minute = t.second = 0;
            return Value(t);
        }
    }
    return Value(text);
}

// The rows are ordered by tablet and then by the staging key. The query is parameterised only by
// the tablet number, while the SQL text comes from the fixed declarations and the staging table
// description.
std::vector<StagedRow> StagedRows::rows(StagedView view, int numTableta) {
    const StagedViewDecl& d = stagedView(view);
    const StagingTable& t = *stagingTable(static_cast<int>(d.kind));
    std::string sql = std::string("SELECT S.RDB$DB_KEY, S.") + t.key + ", S.IG_ERROR_SN";
    for (const auto& c : d.columns) sql += ", " + expressionOf(view, c);
    sql +=
        std::string(" FROM ") + sourceOf(view).from + tabletWhere(numTableta) + " ORDER BY S.NUMERO_TABLET, S." + t.key;
    const auto read = inTransaction(erp_, [&](db::Transaction& tx) { return tx.query(sql, tabletParams(numTableta)); });
    std::vector<StagedRow> out;
    for (const auto& r : read) {
        StagedRow row = stagedRowOf(r);
        for (std::size_t i = 0; i < d.columns.size(); ++i)
            if (std::string(d.columns[i].field) == "TipoNota") row.values[i] = Value(noteType(row.values[i]));
        out.push_back(std::move(row));
    }
    return out;
}

// The lines of one staged header, matched by PEDIDOVENTA and ordered by line number. They use the
// same three leading columns, so stagedRowOf applies unchanged.
std::vector<StagedRow> StagedRows::lines(long long idPedidosVenta) {
    std::string sql = "SELECT S.RDB$DB_KEY, S.IDLINEASPEDIDOVENTA, S.IG_ERROR_SN";
    for (const auto& c : stagedLineColumns()) sql += std::string(", S.") + c.field;
    sql += " FROM IG_LINEAS S WHERE S.PEDIDOVENTA = ? ORDER BY S.NUMEROLINEA";
    const auto read = inTransaction(erp_, [&](db::Transaction& tx) { return tx.query(sql, {idPedidosVenta}); });
    std::vector<StagedRow> out;
    for (const auto& r : read) out.push_back(stagedRowOf(r));
    return out;
}

// Only Ventas and Cobros have a footer total. The sum reads the staging table alone, aliased S so
// tabletWhere fits. When there are no rows, SUM gives null, which is reported as 0.
std::optional<double> StagedRows::footer(StagedView view, int numTableta) {
    const char* sum = view == StagedView::Ventas   ? "SUM(S.IMPORTEPEDIDO)"
                      : view == StagedView::Cobros ? "SUM(S.IMPORTEDOCUMENTO)"
                                                   : nullptr;
    if (!sum) return std::nullopt;
    const StagingTable& t = *stagingTable(static_cast<int>(stagedView(view).kind));
    const std::string sql = std::string("SELECT ") + sum + " FROM " + t.table + " S" + tabletWhere(numTableta);
    const Value v = inTransaction(erp_, [&](db::Transaction& tx) { return tx.scalar(sql, tabletParams(numTableta)); });
    return v.isNull() ? 0.0 : v.asDouble();
}

// Counts and sums over all tablets, with both queries in one transaction. COALESCE gives 0 for an
// empty table, and COUNT always returns one row, so at(0) is present.
StagedTotals StagedRows::totals() {
    return inTransaction(erp_, [](db::Transaction& tx) {
        StagedTotals t;
        auto ventas = tx.query("SELECT COUNT(*), COALESCE(SUM(IMPORTEPEDIDO), 0) FROM IG_CABECERAS");
        auto cobros = tx.query("SELECT COUNT(*), COALESCE(SUM(IMPORTEDOCUMENTO), 0) FROM IG_DOCUMENTOSCOBRO");
        t.notes = ventas.at(0)[0].asInt();
        t.notesAmount = ventas.at(0)[1].asDouble();
        t.collections = cobros.at(0)[0].asInt();
        t.collectionsAmount = cobros.at(0)[1].asDouble();
        return t;
    });
}

// The column is checked and the text is converted before any SQL runs, so a bad entry throws
// without touching the table. The new value is the first parameter for SET, followed by the row's
// locating parameters for the WHERE clause. The result is true only when exactly one row changed;
// it is false, for example, if the row was already removed.
bool StagedRows::update(StagedView view, const StagedRowId& id, std::size_t column, const std::string& text) {
    const StagedViewDecl& d = stagedView(view);
    if (column >= d.columns.size() || !d.columns[column].editable)
        throw std::invalid_argument("Esta columna no se puede modificar");
    const StagedColumn& c = d.columns[column];
    const StagingTable& t = *stagingTable(static_cast<int>(d.kind));
    std::vector<Value> params{cellValue(c.cell, text)};
    for (auto& p : stagedRowParams(id)) params.push_back(std::move(p));
    // The column's name comes from the declaration above, never from the caller.
    const std::string sql = std::string("UPDATE ") + t.table + " SET " + c.field + " = ?" + stagedRowWhere(t);
    return inTransaction(erp_, [&](db::Transaction& tx) { return tx.execute(sql, params) == 1; });
}

// The result is true only when exactly one staged row was deleted.
bool StagedRows::remove(StagedView view, const StagedRowId& id) {
    const StagingTable& t = *stagingTable(static_cast<int>(stagedView(view).kind));
    const std::string sql = std::string("DELETE FROM ") + t.table + stagedRowWhere(t);
    return inTransaction(erp_, [&](db::Transaction& tx) { return tx.execute(sql, stagedRowParams(id)) == 1; });
}

}  // namespace v5::iges
