/*
 * Wraps a db::StoredProcedure so that ERP procedures are called by parameter name. Each value is
 * converted by the type of the column it came from before it is set, and input names are matched
 * without case. A selectable procedure's result is gathered into rows that share one list of
 * column names. Every other call goes straight to the wrapped procedure.
 */
#include "loaders/ErpProcedure.h"

#include <algorithm>
#include <stdexcept>

#include "session/TextCase.h"

namespace v5::loaders {

using db::Value;

Value valueByColumnType(Value::Type columnType, const Value& value) {
    // Null is returned before any conversion, so a null column never reaches asDouble or asInt.
    if (value.isNull()) return value;
    switch (columnType) {
        case Value::Type::Double: return Value(value.asDouble());
        case Value::Type::Integer: return Value(value.asInt());
        case Value::Type::Timestamp: return Value(value.asTimestamp());
        default: return value;
    }
}

ErpProcedure::ErpProcedure(db::Transaction& erp, std::string_view name) : proc_(erp, name) {}

ErpProcedure& ErpProcedure::set(std::string_view param, const Value& value) {
    proc_.set(param, value);
    return *this;
}

bool ErpProcedure::hasInput(std::string_view param) const {
    const auto& in = proc_.inputNames();
    return std::any_of(in.begin(), in.end(), [&](const std::string& n) { return session::equalsIgnoreCase(n, param); });
}

ErpProcedure& ErpProcedure::setFromRow(const db::Row& row, const std::vector<Value::Type>& types,
                                       const std::set<std::string>& excluded, std::string_view prefix) {
    // The row's names build the parameter names, and each column needs a type: extra types are
    // allowed, but too few fail before any parameter is set.
    if (!row.names) throw std::invalid_argument("a row without column names");
    if (types.size() < row.size()) throw std::invalid_argument("a column type is missing");
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string& column = (*row.names)[c];
        // With excluded {"id"} the column ID is skipped; with the default prefix the column PRECIO
        // goes to parameter PARPRECIO.
        bool skip = std::any_of(excluded.begin(), excluded.end(),
                                [&](const std::string& e) { return session::equalsIgnoreCase(e, column); });
        if (!skip) proc_.set(std::string(prefix) + column, valueByColumnType(types[c], row[c]));
    }
    return *this;
}

void ErpProcedure::clear() { proc_.clear(); }

void ErpProcedure::execute() { proc_.execute(); }

const Value& ErpProcedure::get(std::string_view output) const { return proc_.get(output); }

// The names vector is built once and shared by every row, and values are taken in outputNames
// order so that row[c] matches names[c].
std::vector<db::Row> ErpProcedure::rows() {
    proc_.execute();
    std::vector<db::Row> out;
    auto names = std::make_shared<db::ColumnNames>(proc_.outputNames());
    while (proc_.next()) {
        db::Row r;
        r.names = names;
        for (const auto& n : proc_.outputNames()) r.values.push_back(proc_.get(n));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace v5::loaders
