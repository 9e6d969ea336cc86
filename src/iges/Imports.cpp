/*
 * Imports staged clients and agenda notes into the ERP, one staged row at a time. Both public
 * routines hand importKind a booking lambda. importKind lists the staging keys, skips rows whose
 * chosen column is empty, and runs every other row through intake::takeStaged with read, remove,
 * book and mark steps. It collects booked, marked and skipped rows into the report. The client
 * lambda either updates the group's client that has the staged code or inserts a new client with a
 * fresh code and id; the note lambda always inserts. ERP column lists are read once per run, and
 * code look-ups are cached for the run.
 */
#include "iges/Imports.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "intake/ClientImport.h"
#include "intake/Staged.h"
#include "util/Text.h"

namespace v5::iges {

using db::Value;
using intake::Unit;

namespace {

// The staging tables' own columns, never copied.
const std::set<std::string, std::less<>> kStagingOwn = {"NUMERO_TABLET", "NOMBRE_TABLET", "IG_ERROR_SN",
                                                        "IG_ERROR_MOTIVO"};

// The client's dates: never copied from staging; an updated client loses those that hold
// the zero date.
const std::vector<std::string> kClientDates = {
    "FECHAALTACLIENTE",           "FECHA_ALTA_CAJAS",           "FECHA_BAJA_CAJAS",
    "FECHA_ALTA_BARRIL",          "FECHA_BAJA_BARRIL",          "FECHANACIMIENTO",
    "TERCERO_FECHANACIMIENTO",    "TERCERO_FECHAANTIGUEDAD",    "FECHAREDUCCIONCREDITOCAUC",
    "FECHAREDUCCIONCREDITOCAUC2", "FECHAREDUCCIONCREDITOCAUC3", "FECHAREDUCCIONCREDITOCAUC4",
    "FECHAREDUCCIONCREDITOCAUC5", "FECHAMODIFICACION"};

// Client columns the import sets itself rather than copying.
const std::set<std::string, std::less<>> kClientSet = {
    "IDCLIENTES", "CODIGO",        "FECHAALTA", "USUARIOALTA", "USUARIOMODIFICACION", "GRUPOEMPRESAS",
    "TARIFA",     "GRUPOCLIENTES", "FORMAPAGO", "CARTERA",     "REGIMENIVA",          "AGENTEVENTA"};

const std::set<std::string, std::less<>> kNoteSet = {"IDNOTA", "FECHAALTA", "USUARIOALTA"};

// Day 0 of the date scale the ERP's programs count from.
const db::Timestamp kZeroDate{1899, 12, 30};

// Reads the ERP table's column names in their defined order, trimmed of the catalogue's padding;
// the lambdas call it once per run and keep the result.
std::vector<std::string> tableColumns(Unit& u, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : u.erp("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
                               "ORDER BY RDB$FIELD_POSITION",
                               {table})
                             .fetchAll())
        out.push_back(r[0].asText());
    return out;
}

// Exact, case-sensitive match over a plain vector.
bool has(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The staged row's columns that go to the same-named ERP column, leaving out the
// staging's own and those the import sets or never copies.
std::vector<std::string> copiedColumns(const db::Row& staged, const std::vector<std::string>& erp,
                                       const std::set<std::string, std::less<>>& set,
                                       const std::vector<std::string>& notCopied = {}) {
    // Keeps the staged row's column order, so callers that push values in the same loop order get
    // names and values that line up one to one.
    std::vector<std::string> out;
    for (const auto& c : *staged.names)
        if (has(erp, c) && !kStagingOwn.contains(c) && !set.contains(c) && !has(notCopied, c)) out.push_back(c);
    return out;
}

// Each name gets the suffix: {"A", "B"} with " = ?" gives "A = ?, B = ?", and no names give an
// empty text.
std::string joined(const std::vector<std::string>& names, const std::string& suffix = "") {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n + suffix;
    return out;
}

// One placeholder per column: 3 gives "?, ?, ?" and 0 gives an empty text.
std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

using ports::nowText;

// The identifiers of the staged codes, looked up once per run: the ERP's tariffs, client
// groups, payment methods and agents do not change while a run imports.
class CachedLookUps {
public:
    // The key records whether the code is null, so a null code and an empty text code are cached
    // apart. Each distinct pair of look-up number and code reaches BuscarIdPorCodigo at most once
    // per instance, and its result, null included, is reused after that.
    Value operator()(Unit& u, int numero, const Value& code) {
        auto key = std::make_tuple(numero, code.isNull(), code.isNull() ? std::string() : code.asText());
        auto it = known_.find(key);
        if (it == known_.end()) it = known_.emplace(std::move(key), BuscarIdPorCodigo(u, numero, code)).first;
        return it->second;
    }

private:
    std::map<std::tuple<int, bool, std::string>, Value> known_;
};

}  // namespace

Importaciones_iGes::Importaciones_iGes(session::TDatosSesion& datos, ports::Ports ports)
    : datos_(datos), ports_(ports) {}

template <class Book>
ImportReport Importaciones_iGes::importKind(Kind kind, int numTableta, const char* skipColumn, const char* labelText,
                                            const char* logText, Book&& book) {
    const auto& s = datos_.sesion;
    // Opens the server database with the session's credentials only when it is not already
    // connected.
    if (!datos_.servidorConectado()) datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    const StagingTable& t = *stagingTable(static_cast<int>(kind));
    // One unit serves the whole run; each row below begins and ends its own transaction inside
    // takeStaged.
    Unit u(datos_.BaseDatosKelmora5());

    std::vector<db::Row> listed;
    // The keys are listed in a transaction that is rolled back at once, so the list is a snapshot
    // and nothing stays open while rows are booked; a row that disappears in the meantime is left
    // to takeStaged.
    u.begin();
    listed = u.staging(std::string("SELECT RDB$DB_KEY, ") + t.key + ", " + skipColumn + " FROM " + t.table +
                           (numTableta < 0 ? "" : " WHERE NUMERO_TABLET = ?"),
                       numTableta < 0 ? std::vector<Value>{} : std::vector<Value>{numTableta})
                 .fetchAll();
    u.rollback();

    ImportReport report;
    // The maximum counts every listed row, including those that are skipped later.
    ports_.progress.setMaximum(static_cast<int>(listed.size()));
    const std::string readSql = std::string("SELECT * FROM ") + t.table + stagedRowWhere(t);
    const std::string deleteSql = std::string("DELETE FROM ") + t.table + stagedRowWhere(t);
    int position = 0;
    for (const auto& l : listed) {
        ports_.progress.setPosition(++position);
        ports_.progress.pump();
        const Value& skip = l[2];
        // A row counts as empty when its skip column is null, blank text, or an integer zero; for
        // clients that column is CODIGO and for notes it is ID.
        const bool empty = skip.isNull() || (skip.type() == Value::Type::Text ? util::trimmed(skip.asText()).empty()
                                                                              : skip.asInt() == 0);
        if (empty) {
            ++report.skipped;
            continue;
        }
        // The staged row is addressed by its database key together with its business key, both
        // taken from the listing.
        const StagedRowId id{l[0].asText(), l[1]};
        // A fresh record for each row; the book lambda captures it by reference and fills erpId,
        // erpCodigo and updated.
        ImportedRow done{l[1].asText()};
        intake::StagedSteps<db::Row> steps;
        // Installs the read and remove steps, which fetch the staged row and delete it inside the
        // unit before booking.
        readAndRemoveStagedRow(steps, u, readSql, deleteSql, id);
        steps.book = [&](const db::Row& staged) {
            book(u, staged, done);
            if (labelText) ports_.progress.setLabel(labelText + done.staged);
            return true;
        };
        // On failure the row is marked with the reason inside the same unit, so it stays staged
        // for a later run.
        steps.markFailed = [&](const db::Row&, const std::string& reason) { markStagedRow(u, t, id, reason); };
        std::string reason;
        const intake::Taken taken = intake::takeStaged(u, steps, &reason);
        if (taken == intake::Taken::Booked) report.imported.push_back(done);
        if (taken == intake::Taken::Marked) {
            report.failed.push_back({done.staged, reason});
            ports_.log.add(nowText() + logText + reason, "");
        }
        // lastWentIn follows the last row that was either booked or marked, so a run whose final
        // row failed returns false even when earlier rows went in.
        if (taken == intake::Taken::Booked || taken == intake::Taken::Marked)
            report.lastWentIn = taken == intake::Taken::Booked;
    }
    return report;
}

ImportReport Importaciones_iGes::Comprobar_Clientes_iGes(int numTableta) {
    const auto& s = datos_.sesion;
    // The session's company group scopes both the match against existing clients and the numbering
    // of new ones.
    const Value group = s.IdGrupoEmpresasSesion;
    // Filled from the ERP catalogue on the first booked row and reused for the rest of the run.
    std::vector<std::string> erpColumns;
    CachedLookUps lookUp;
    // Hands each new client the group's next code; it lives across rows, so successive inserts in
    // one run keep counting.
    intake::ClientNumbering numbering(group);
    return importKind(
        Kind::Clientes, numTableta, "CODIGO",
        "Actualizando CLIENTE -> Código:   ", "   Error en Datos_iGes.tCliente.Post ->",
        [&](Unit& u, const db::Row& staged, ImportedRow& done) {
            if (erpColumns.empty()) erpColumns = tableColumns(u, "CLIENTES");
            // Client dates and the columns in kClientSet are left out here and handled below.
            const auto copied = copiedColumns(staged, erpColumns, kClientSet, kClientDates);
            std::vector<Value> values;
            for (const auto& c : copied) values.push_back(staged[c]);
            // A client-group look-up that yields null or 0 is stored as null rather than as a zero
            // reference.
            const Value grupoClientes = lookUp(u, 7, staged["GRUPOCLIENTES"]);
            std::vector<std::pair<std::string, Value>> set = {
                {"GRUPOEMPRESAS", group},
                {"TARIFA", lookUp(u, 6, staged["TARIFA"])},
                {"GRUPOCLIENTES", grupoClientes.isNull() || grupoClientes.asInt() == 0 ? Value() : grupoClientes},
                {"FORMAPAGO", lookUp(u, 8, staged["FORMAPAGO"])},
                {"CARTERA", lookUp(u, 9, staged["FORMAPAGO"])},
                {"REGIMENIVA", lookUp(u, 10, Value())},
                {"AGENTEVENTA", lookUp(u, 11, staged["AGENTEVENTA"])},
            };
            // Matched within the session's group only: a client of another group is not ours.
            auto existing = u.erp("SELECT IDCLIENTES, CODIGO FROM CLIENTES WHERE CODIGO = ? AND GRUPOEMPRESAS = ?",
                                  {staged["CODIGO"], group})
                                .fetchAll();
            // names and values must stay parallel: the copied columns first, then the set list in
            // its order, then whatever each branch appends.
            std::vector<std::string> names = copied;
            for (auto& [name, value] : set) {
                names.push_back(name);
                values.push_back(std::move(value));
            }
            // When several clients match, the first row read is the one updated.
            if (!existing.empty()) {
                done.updated = true;
                done.erpId = existing[0][0].asInt();
                done.erpCodigo = existing[0][1].asText();
                // Registration columns stay as the ERP has them; the change is recorded.
                for (const char* c : {"FECHAMODIFICACION", "USUARIOMODIFICACION"})
                    if (has(erpColumns, c)) names.push_back(c);
                // The modification values are appended under the same has() checks as their names,
                // so both lists stay aligned.
                if (has(erpColumns, "FECHAMODIFICACION")) values.emplace_back(db::Timestamp::now());
                if (has(erpColumns, "USUARIOMODIFICACION")) values.emplace_back(s.ParIdUsuario);
                std::string sql = "UPDATE CLIENTES SET " + joined(names, " = ?");
                // Each client date the ERP table has, except FECHAMODIFICACION set above, becomes
                // NULLIF(column, zero date): a column holding the zero date is cleared to null and
                // any other date is kept.
                for (const auto& d : kClientDates)
                    if (has(erpColumns, d) && d != "FECHAMODIFICACION") {
                        sql += ", " + d + " = NULLIF(" + d + ", ?)";
                        values.emplace_back(kZeroDate);
                    }
                // The id goes last, to fill the WHERE placeholder.
                values.emplace_back(done.erpId);
                u.erp(sql + " WHERE IDCLIENTES = ?", values);
            } else {
                // The code comes from the group's numbering and the id from the generator; both
                // are drawn inside the row's unit.
                done.erpCodigo = numbering.next(u);
                done.erpId = u.nextId("GENIDCLIENTES");
                for (auto&& [name, value] :
                     std::initializer_list<std::pair<const char*, Value>>{{"IDCLIENTES", done.erpId},
                                                                          {"CODIGO", done.erpCodigo},
                                                                          {"FECHAALTA", db::Timestamp::now()},
                                                                          {"USUARIOALTA", s.ParIdUsuario}}) {
                    names.push_back(name);
                    values.push_back(value);
                }
                // The registration columns join the copied and set ones, so every placeholder has
                // a value.
                u.erp("INSERT INTO CLIENTES (" + joined(names) + ") VALUES (" + marks(names.size()) + ")", values);
            }
        });
}

ImportReport Importaciones_iGes::Comprobar_AgendaNotas_iGes(int numTableta) {
    const auto& s = datos_.sesion;
    std::vector<std::string> erpColumns;
    return importKind(Kind::AgendaNotas, numTableta, "ID", nullptr, "   Error en Datos_iGes.tAgendaNotas.Post ->",
                      [&](Unit& u, const db::Row& staged, ImportedRow& done) {
                          // The note table's columns are read once per run.
                          if (erpColumns.empty()) erpColumns = tableColumns(u, "AGENDA_NOTAS");
                          // Copies every staged column the note table shares, except the staging's
                          // own and the three set below.
                          std::vector<std::string> names = copiedColumns(staged, erpColumns, kNoteSet);
                          std::vector<Value> values;
                          for (const auto& c : names) values.push_back(staged[c]);
                          // The id is drawn before the insert so that it can be reported and shown
                          // in the label.
                          done.erpId = u.nextId("GENIDAGENDA_NOTAS");
                          names.insert(names.end(), {"IDNOTA", "FECHAALTA", "USUARIOALTA"});
                          values.insert(values.end(), {done.erpId, db::Timestamp::now(), s.ParIdUsuario});
                          u.erp("INSERT INTO AGENDA_NOTAS (" + joined(names) + ") VALUES (" + marks(names.size()) + ")",
                                values);
                          ports_.progress.setLabel("Actualizando NOTAS AGENDA -> " + std::to_string(done.erpId));
                      });
}

}  // namespace v5::iges
