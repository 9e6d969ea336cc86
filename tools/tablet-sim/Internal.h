#pragma once
// Helpers shared by the tablet's actions; not for callers of the library.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TabletSim.h"

namespace v5::tabletsim::detail {

// A column as the database declares it (system tables), so that names given on the command
// line are checked against the real table and values converted to its type.
struct ColumnInfo {
    enum class Kind { Integer, Double, Text, Timestamp, Binary, Computed };
    std::string name;
    Kind kind = Kind::Text;
    int length = 0;  // characters, for texts
};

// In column order; empty when the table does not exist.
std::vector<ColumnInfo> tableColumns(db::Transaction& tx, std::string_view table);
const ColumnInfo* findColumn(const std::vector<ColumnInfo>& columns, std::string_view name);

// Text given for a column, as the column's value; "" is null. Throws InputError.
db::Value convertForColumn(const ColumnInfo& column, std::string_view text);

// At most n characters of a UTF-8 text (Firebird counts Windows-1252 characters).
std::string truncateChars(const std::string& text, std::size_t n);

std::string upper(std::string_view text);
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

template <class F>
auto inOneTransaction(db::Connection& conn, F&& write) {
    auto tx = conn.begin();
    auto result = write(*tx);
    tx->commit();
    return result;
}

}  // namespace v5::tabletsim::detail
