#pragma once
// Reads that ask the ERP only for what changed since the previous load. Firebird keeps, for
// every row version, the transaction that wrote it (RDB$RECORD_VERSION). When a load of a
// data set begins, the ERP's oldest active transaction is noted; the next load of the same
// data set into the same exchange database asks only for the rows of which a row of any
// joined table was written by that transaction or a later one (a transaction open at the
// first load and committed after it is read again). The note, a watermark, is kept in a
// server-owned table of the exchange database and written in the transaction that commits
// the merged rows, so that a load that fails keeps the previous one.
//
// Whatever makes a partial read unsafe reads everything: a full update, no watermark, a
// changed query (a new program version), another ERP database or one restored from a copy
// (its creation date, or transaction numbers that went back), the setting that forces it,
// and a whole read older than the setting's hours (rows deleted in the ERP leave no version
// to find; only a whole read sees them gone).
//
// A loader declares a data set's ChangeTest beside its source query (see
// articles/DatosArticulos.cpp) and reads through LoaderContext::readSource / keepRead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"

namespace v5::loaders {

// Where the ERP stands when a load begins.
struct ErpMark {
    long long oldestActive = 0;     // MON$OLDEST_ACTIVE
    long long nextTransaction = 0;  // MON$NEXT_TRANSACTION
    std::string created;            // MON$CREATION_DATE as text: which database this is
};
ErpMark readErpMark(db::Transaction& erp);

// Which rows of a source query count as changed: a row of any of these tables (their
// aliases in the query) written at or after the mark, or a row of a group that a written row
// of another table names (a tariff pair read with all its bands when any band changed).
struct ChangedGroup {
    std::string table;  // the ERP table whose written rows name the groups
    std::string keys;   // the groups' keys: "SELECT <key> FROM <table> <alias> WHERE <alias>.RDB$RECORD_VERSION >= ?"
    std::string joins;  // the source's expression that a group key matches ("TA.IDTARIFASARTICULOS")
};
struct ChangeTest {
    std::vector<std::string> tables;
    std::vector<ChangedGroup> groups;

    bool empty() const { return tables.empty() && groups.empty(); }
};

// The ERP table an alias of the source query stands for ("FROM ARTICULOS ENVASES": ARTICULOS).
std::string tableOfAlias(std::string_view source, const std::string& alias);
// The part of the test whose tables have a row written at or after the mark: a table nobody
// wrote costs one scan of its row headers here instead of a condition on every joined row.
ChangeTest liveChanges(db::Transaction& erp, std::string_view source, const ChangeTest& test, long long mark);

// A query over the source giving its changed rows, with its parameters (the source's first).
struct ChangeQuery {
    std::string sql;
    std::vector<db::Value> params;
};
// The queries that together give every changed row once: the source with "a row of any of the
// tables written at or after the mark" added to its WHERE (before its final ORDER BY); and per
// group, the source driven by the changed groups' keys (joined first, so that the server
// reads only their rows) less the rows the first query gives.
std::vector<ChangeQuery> changedRowsQueries(std::string_view source, const ChangeTest& test,
                                            const std::vector<db::Value>& params, long long mark);
// changedRowsQueries over the part of the test that liveChanges finds written.
std::vector<ChangeQuery> liveChangeQueries(db::Transaction& erp, std::string_view source, const ChangeTest& test,
                                           const std::vector<db::Value>& params, long long mark);
// The change queries' texts together, what a watermark's fingerprint is taken of.
std::string changedRowsText(std::string_view source, const ChangeTest& test);
// A short stable fingerprint of a query text: a watermark holds only for the same query.
std::string queryFingerprint(std::string_view sql);

// What a watermark row holds.
struct Watermark {
    long long transaction = 0;  // the ERP's oldest active transaction when the load began
    long long erpNext = 0;      // its next transaction then
    std::string erpCreated;     // its creation date
    std::string query;          // queryFingerprint of the change query
    long long wholeReadAt = 0;  // when everything was last read (seconds since 1970)
};

// The server-owned table of the watermarks, one row per agent and data set.
class WatermarkTable {
public:
    static constexpr const char* name = "MARCAS_LECTURA_ERP";
    // Creates the table when the database lacks it (made before it existed). On Firebird in a
    // transaction of its own; SQLite takes it in any.
    static void ensure(db::Connection& exchange);
    static std::optional<Watermark> find(db::Transaction& exchange, const std::string& agent, const std::string& key);
    static void save(db::Transaction& exchange, const std::string& agent, const std::string& key, const Watermark& w);
    // The watermarks of a data set under every key it has ("name" and "name ..."): the
    // tables it wrote were emptied, and its next loads must read everything.
    static void forget(db::Transaction& exchange, const std::string& agent, const std::string& dataSet);
};

// The read switches the callers set from the settings.
struct ReadSettings {
    bool alwaysWhole = false;  // LECTURASCOMPLETAS: every load reads everything
    int wholeEveryHours = 24;  // HORASLECTURACOMPLETA: a whole read at least this often (0: never by age)
    // The client list and its satellites read by changes too; off: they read everything.
    bool clientsByChanges = true;
};

enum class ReadPath { Whole, Changes };

struct ReadPlan {
    ReadPath path = ReadPath::Whole;
    long long since = 0;  // Changes: the mark
    std::string why;      // Whole: the reason, as the operator reads it
};

// The path of one load, from the stored watermark and the ERP as it stands. `fullUpdate`: the
// load empties its tables first.
ReadPlan planRead(const std::optional<Watermark>& stored, const ErpMark& erp, const std::string& query, bool fullUpdate,
                  const ReadSettings& settings, long long now);

// Reasons for a whole read, as the log and the status show them.
namespace why {
inline constexpr const char* fullUpdate = "actualización completa";
inline constexpr const char* forced = "lecturas completas en la configuración";
inline constexpr const char* first = "primera carga";
inline constexpr const char* query = "consulta nueva";
inline constexpr const char* otherErp = "otra base de datos del ERP o restaurada";
inline constexpr const char* periodic = "lectura completa periódica";
inline constexpr const char* procedure = "calculado por el ERP";
}  // namespace why

}  // namespace v5::loaders
