/*
 * Decides whether an exchange value and an ERP value differ enough to put a row into edit mode,
 * and holds one static policy per exchange engine, which loaders pick with of(). sameValue is the
 * first test of every rule, so a pair it finds equal never counts, whatever the rule says.
 */
#include "loaders/EnginePolicy.h"

#include <cmath>

namespace v5::loaders {

using db::Value;

namespace {

bool isNumber(const Value& v) {
    return v.type() == Value::Type::Integer || v.type() == Value::Type::Double;
}

}  // namespace

// Only the space character is removed; tabs and other white space stay.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (a.type() == b.type()) {
        // Each fraction is integer-divided by 10, dropping its last digit, so fractions 12345 and
        // 12349 compare equal.
        if (a.type() != Value::Type::Timestamp) return a == b;
        auto ta = a.asTimestamp(), tb = b.asTimestamp();
        ta.fraction /= 10;
        tb.fraction /= 10;
        return ta == tb;
    }
    // Integer 3 and Double 3.0 are equal. A blob never equals a value of another type, and any
    // other mixed pair compares by asText.
    if (isNumber(a) && isNumber(b)) return a.asDouble() == b.asDouble();
    if (a.type() == Value::Type::Blob || b.type() == Value::Type::Blob) return false;
    return a.asText() == b.asText();
}

// The type switched on is the exchange column's, not the values'. Example under the Firebird rule:
// in a Double column, target 12.5 against a null source does not count; in a Text column, "A B"
// against "AB" does not count.
bool DifferenceRule::counts(Value::Type targetType, const Value& target, const Value& source) const {
    if (sameValue(target, source)) return false;
    switch (targetType) {
        case Value::Type::Blob: return false;
        case Value::Type::Double: return floats == Floats::Always || !source.isNull();
        case Value::Type::Text:
            return strings == Strings::Exact || withoutBlanks(target.asText()) != withoutBlanks(source.asText());
        default: return others == Others::Always;
    }
}

const EnginePolicy& EnginePolicy::firebird() {
    // Each round trip to the server costs ~0.1 ms; rows go in EXECUTE BLOCKs.
    static const EnginePolicy p{
        .engine = db::Engine::Firebird,
        .hasActualizarSN = true,
        .difference = DifferenceRule::firebird(),
        .lookupWithoutBlanks = true,
        .locator = "RDB$DB_KEY",
        .rowsPerBatch = 32,
        .notNullWithDefault =
            "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = ? AND COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1 "
            "AND (RF.RDB$DEFAULT_SOURCE IS NOT NULL OR F.RDB$DEFAULT_SOURCE IS NOT NULL)",
        .columnDefaults =
            "SELECT RF.RDB$FIELD_NAME, COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE) "
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = ?",
    };
    return p;
}

const EnginePolicy& EnginePolicy::sqlite() {
    static const EnginePolicy p{
        .engine = db::Engine::Sqlite,
        .hasActualizarSN = false,
        .difference = DifferenceRule::every(),
        .lookupWithoutBlanks = false,
        .locator = "rowid",
        .rowsPerBatch = 1,
        .notNullWithDefault = "SELECT name FROM pragma_table_info(?) WHERE \"notnull\" = 1 AND dflt_value IS NOT NULL",
        .columnDefaults = "SELECT name, dflt_value FROM pragma_table_info(?)",
    };
    return p;
}

// Any engine other than Firebird gets the SQLite policy.
const EnginePolicy& EnginePolicy::of(db::Engine engine) {
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

}  // namespace v5::loaders
