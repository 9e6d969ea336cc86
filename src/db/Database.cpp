/*
 * Implements the engine-independent parts of Statement and Transaction on top of their virtual
 * primitives. These are binding a full parameter list, finding columns by name, building rows that
 * share one list of column names, and the prepare–run–fetch one-off helpers.
 */
#include "db/Database.h"

#include <strings.h>

namespace v5::db {

void Statement::bindAll(const std::vector<Value>& values) {
    // The count must match exactly; missing trailing parameters are not taken as null.
    if (values.size() != paramCount())
        throw DbError("the statement takes " + std::to_string(paramCount()) + " parameters, " +
                      std::to_string(values.size()) + " given");
    for (std::size_t i = 0; i < values.size(); ++i) bind(i, values[i]);
}

std::size_t Statement::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columnCount(); ++i) {
        const auto& c = columnName(i);
        // The lengths are compared first because strncasecmp only looks at c.size() bytes. When
        // names repeat, the first matching column wins.
        if (c.size() == name.size() && strncasecmp(c.data(), name.data(), c.size()) == 0) return i;
    }
    throw DbError("no column " + std::string(name) + " in the result");
}

const std::shared_ptr<const ColumnNames>& Statement::names() const {
    // Built once and shared by every row of the result. It is rebuilt only when there is none yet
    // or when the column count no longer matches.
    if (!rowNames_ || rowNames_->size() != columnCount()) {
        auto names = std::make_shared<ColumnNames>();
        for (std::size_t i = 0; i < columnCount(); ++i) names->push_back(columnName(i));
        rowNames_ = names;
    }
    return rowNames_;
}

Row Statement::row() const {
    Row r;
    r.names = names();
    r.values.reserve(columnCount());
    for (std::size_t i = 0; i < columnCount(); ++i) r.values.push_back(value(i));
    return r;
}

Row Statement::takeRow() {
    Row r;
    r.names = names();
    r.values.reserve(columnCount());
    for (std::size_t i = 0; i < columnCount(); ++i) r.values.push_back(takeValue(i));
    return r;
}

std::vector<Row> Statement::fetchAll() {
    std::vector<Row> rows;
    while (next()) rows.push_back(takeRow());
    return rows;
}

std::uint64_t Transaction::execute(std::string_view sql, const std::vector<Value>& params) {
    auto st = prepare(sql);
    return st->execute(params);
}

std::vector<Row> Transaction::query(std::string_view sql, const std::vector<Value>& params) {
    auto st = prepare(sql);
    st->execute(params);
    return st->fetchAll();
}

Value Transaction::scalar(std::string_view sql, const std::vector<Value>& params) {
    auto st = prepare(sql);
    st->execute(params);
    if (!st->next() || st->columnCount() == 0) return {};
    Value v = st->value(0);
    // Closes the cursor at once, since only the first row is wanted; v has already been copied
    // out.
    st->close();
    return v;
}

}  // namespace v5::db
