#pragma once
// Calls of the ERP's own procedures (prices, consumptions, orders, delivery notes...) by
// parameter name, as every loader and import makes them: values set by the type of the
// column they come from, selectable procedures read as rows. No caller writes procedure
// SQL; the parameter lists come from the ERP's system tables (db::StoredProcedure).

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/Firebird.h"

namespace v5::loaders {

// A value as the column type asks: floating point as a double, integers as an integer,
// a date-time as a date-time, anything else (text, blobs) as it is; null stays null.
db::Value valueByColumnType(db::Value::Type columnType, const db::Value& value);

class ErpProcedure {
public:
    ErpProcedure(db::Transaction& erp, std::string_view name);

    ErpProcedure& set(std::string_view param, const db::Value& value);
    // Every column of the row but the excluded ones goes to the parameter prefix + its
    // name, by the column's type. Names compare without case.
    ErpProcedure& setFromRow(const db::Row& row, const std::vector<db::Value::Type>& types,
                             const std::set<std::string>& excluded = {}, std::string_view prefix = "PAR");
    bool hasInput(std::string_view param) const;
    void clear();  // every input back to null

    // Executable: runs it; outputs by get(). Selectable: every row it gives.
    void execute();
    const db::Value& get(std::string_view output) const;
    std::vector<db::Row> rows();

    db::StoredProcedure& procedure() { return proc_; }

private:
    db::StoredProcedure proc_;
};

}  // namespace v5::loaders
