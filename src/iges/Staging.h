#pragma once
// The staging tables that the other tablet product's PC program writes into the ERP
// (TDatos_iGes): the five kinds of record, counting, removing and marking staged rows,
// and the look-ups that turn the codes it stages into ERP identifiers.
//
// A staged row is known by where it lies (RDB$DB_KEY) together with its kind's key: the
// kind's key alone may be null or shared (two staged clients with one code), and deleting
// or marking by it would touch rows never read.

#include <optional>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "intake/Staged.h"
#include "intake/Unit.h"

namespace v5::iges {

enum class Kind { Clientes = 1, DocumentosCobro = 2, AgendaNotas = 3, Cabeceras = 4, Lineas = 5 };

struct StagingTable {
    Kind kind;
    const char* table;  // IG_...
    const char* key;    // the kind's own key (delete, error mark, count)
    const char* name;   // for the operator, in the plural
};

inline constexpr StagingTable kStagingTables[] = {
    {.kind = Kind::Clientes, .table = "IG_CLIENTES", .key = "CODIGO", .name = "clientes"},
    {.kind = Kind::DocumentosCobro, .table = "IG_DOCUMENTOSCOBRO", .key = "IDDOCUMENTOSCOBRO", .name = "cobros"},
    {.kind = Kind::AgendaNotas, .table = "IG_AGENDA_NOTAS", .key = "IDNOTA", .name = "notas de agenda"},
    {.kind = Kind::Cabeceras, .table = "IG_CABECERAS", .key = "IDPEDIDOSVENTA", .name = "notas de venta"},
    {.kind = Kind::Lineas, .table = "IG_LINEAS", .key = "IDLINEASPEDIDOVENTA", .name = "líneas de notas"},
};

// The table of a kind number (1 to 5); none for any other.
const StagingTable* stagingTable(int kind);

// One staged row as it was read: where it lies and its kind's key.
struct StagedRowId {
    std::string dbKey;  // RDB$DB_KEY, as read in the same or an earlier transaction
    db::Value key;      // the kind's key, as read
};

// "WHERE" text of one staged row (RDB$DB_KEY = ? AND key = ?) and its parameters.
std::string stagedRowWhere(const StagingTable& t);
std::vector<db::Value> stagedRowParams(const StagedRowId& id);

// The seam's read and remove steps for exactly the row listed: read by readSql, deleted by
// deleteSql (both ending in stagedRowWhere), removed only when that one row went.
void readAndRemoveStagedRow(intake::StagedSteps<db::Row>& steps, intake::Unit& u, const std::string& readSql,
                            const std::string& deleteSql, const StagedRowId& id);

// A staged row's error mark: IG_ERROR_SN = 1 and the reason (cut to the column's length).
void markStagedRow(intake::Unit& u, const StagingTable& t, const StagedRowId& id, const std::string& reason);

// The look-ups by number (6 to 14): the ERP identifier of a staged code, or the fixed
// default when the code is unknown (a null or 0 result). Within the caller's unit.
db::Value BuscarIdPorCodigo(intake::Unit& u, int numero, const db::Value& codigo);

struct KindCount {
    const StagingTable* table;
    long long rows = 0;     // staged rows
    long long inError = 0;  // of them, marked in error
};

struct ErrorRow {
    Kind kind;
    std::string key;     // the kind's key, as text
    std::string reason;  // IG_ERROR_MOTIVO
    int tablet = 0;      // NUMERO_TABLET
};

// The data module over the ERP connection: count, delete and mark each in a transaction
// of their own, committed at once.
class TDatos_iGes {
public:
    explicit TDatos_iGes(db::FirebirdConnection& erp) : erp_(erp) {}

    // Rows of the kind (with conError only those marked in error), of one tablet or all
    // (-1); 0 for an unknown kind.
    long long ContarRegistros(int tabla, bool conError, int numTableta = -1);
    std::vector<KindCount> counts(int numTableta = -1);
    std::vector<ErrorRow> errors(int numTableta = -1);

    // The one staged row read; false when it is not there any more.
    bool BorrarRegistro_iGes(int tabla, const StagedRowId& id);
    bool MarcarError_iGes(int tabla, const StagedRowId& id, const std::string& motivo);

    db::Value BuscarIdPorCodigo(int numero, const db::Value& codigo);

private:
    db::FirebirdConnection& erp_;
};

}  // namespace v5::iges
