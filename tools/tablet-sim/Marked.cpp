// The rows the server marked for the tablet to take (ACTUALIZARSN = 1).

#include <algorithm>

#include "Internal.h"

namespace v5::tabletsim {

namespace {

std::vector<std::string> tablesWithFlag(db::Transaction& tx) {
    auto rows = tx.query(
        "SELECT TRIM(RF.RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS RF "
        "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
        "WHERE RF.RDB$FIELD_NAME = 'ACTUALIZARSN' AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
        "AND R.RDB$VIEW_BLR IS NULL ORDER BY 1");
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r[0].asText());
    return names;
}

// The primary key where the table has one; otherwise its first column, which is its id (or,
// for the competition survey, its client). The code helps a reader find the row.
std::vector<std::string> keyColumns(db::Transaction& tx, const std::string& table) {
    std::vector<std::string> keys;
    for (const auto& r : tx.query("SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C "
                                  "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                                  "WHERE C.RDB$RELATION_NAME = ? AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                                  "ORDER BY S.RDB$FIELD_POSITION",
                                  {table}))
        keys.push_back(r[0].asText());
    const auto columns = detail::tableColumns(tx, table);
    if (keys.empty() && !columns.empty()) keys.push_back(columns.front().name);
    if (detail::findColumn(columns, "CODIGO") && std::find(keys.begin(), keys.end(), "CODIGO") == keys.end())
        keys.push_back("CODIGO");
    return keys;
}

}  // namespace

std::vector<MarkedTable> markedRows(db::Transaction& tx, const std::vector<std::string>& tables, bool withRows) {
    const auto flagged = tablesWithFlag(tx);
    std::vector<std::string> chosen;
    for (const auto& t : tables) {
        const auto name = detail::upper(t);
        if (std::find(flagged.begin(), flagged.end(), name) == flagged.end())
            throw InputError("la tabla '" + t + "' no existe o no tiene ACTUALIZARSN");
        if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
    }
    if (tables.empty()) chosen = flagged;

    // Names below come from the system tables, never from the caller.
    std::vector<MarkedTable> result;
    for (const auto& table : chosen) {
        MarkedTable m;
        m.table = table;
        m.count = tx.scalar("SELECT COUNT(*) FROM " + table + " WHERE ACTUALIZARSN = 1").asInt();
        m.keyColumns = keyColumns(tx, table);
        if (withRows && m.count > 0) {
            std::string list;
            for (const auto& k : m.keyColumns) list += (list.empty() ? "" : ", ") + k;
            for (auto& r : tx.query("SELECT " + list + " FROM " + table + " WHERE ACTUALIZARSN = 1 ORDER BY " + list))
                m.rows.push_back(std::move(r.values));
        }
        result.push_back(std::move(m));
    }
    return result;
}

}  // namespace v5::tabletsim
