/*
 * Reads a table's column declarations from the Firebird system tables and turns command-line text
 * into values of each column's type. It also attaches to the exchange database and provides small
 * text and number helpers. tableColumns builds the ColumnInfo list, and findColumn looks a name up
 * in that list by upper-casing it. convertForColumn then uses the found column's kind and length
 * to convert the text or refuse it with an InputError.
 */
#include "Internal.h"

#include <cctype>
#include <charconv>
#include <filesystem>

namespace v5::tabletsim {

std::unique_ptr<db::FirebirdConnection> attachExchange(const std::string& path, const Credentials& credentials) {
    namespace fs = std::filesystem;
    // An empty path is a usage mistake (status 2). A path that does not exist is an input error
    // (status 1).
    if (path.empty()) throw UsageError("falta la ruta de la base de datos (--db)");
    // The server resolves a relative path against its own folder, not ours.
    const fs::path file = fs::absolute(path);
    if (!fs::exists(file)) throw InputError("no existe la base de datos " + file.string());
    // The absolute path checked above is passed through localhost, so the server opens that same
    // file.
    return db::FirebirdConnection::attach({"localhost:" + file.string(), credentials.user, credentials.password, ""});
}

namespace detail {

// The table name is upper-cased and the names are TRIMmed of their system-table padding, so they
// compare equal to upper-cased input. A table that does not exist yields no rows and therefore an
// empty list.
std::vector<ColumnInfo> tableColumns(db::Transaction& tx, std::string_view table) {
    auto rows = tx.query(
        "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SCALE, 0), "
        "COALESCE(F.RDB$FIELD_SUB_TYPE, 0), COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH), "
        "CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = ? ORDER BY RF.RDB$FIELD_POSITION",
        {upper(table)});
    std::vector<ColumnInfo> columns;
    for (const auto& r : rows) {
        ColumnInfo c;
        c.name = r[0].asText();
        const auto type = r[1].asInt();
        const auto scale = r[2].asInt();
        // Computed columns are recognised before the type switch, so convertForColumn refuses them
        // whatever their type.
        if (r[5].asInt() != 0) {
            c.kind = ColumnInfo::Kind::Computed;
        } else {
            switch (type) {
                case 7:
                case 8:
                case 16:
                // For these integer type codes a nonzero scale marks a fixed-point number, which
                // is read as Double.
                case 23: c.kind = scale == 0 ? ColumnInfo::Kind::Integer : ColumnInfo::Kind::Double; break;
                case 10:
                case 11:
                case 27: c.kind = ColumnInfo::Kind::Double; break;
                case 12:
                case 13:
                case 35: c.kind = ColumnInfo::Kind::Timestamp; break;
                // Subtype 1 becomes Text, with length left at 0 and so no length check. Every
                // other subtype is Binary.
                case 261: c.kind = r[3].asInt() == 1 ? ColumnInfo::Kind::Text : ColumnInfo::Kind::Binary; break;
                // Every other type is treated as text. Its limit is the character length, or the
                // byte length when no character length is declared.
                default: c.kind = ColumnInfo::Kind::Text; c.length = static_cast<int>(r[4].asInt());
            }
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

const ColumnInfo* findColumn(const std::vector<ColumnInfo>& columns, std::string_view name) {
    const auto wanted = upper(name);
    for (const auto& c : columns)
        if (c.name == wanted) return &c;
    return nullptr;
}

db::Value convertForColumn(const ColumnInfo& column, std::string_view text) {
    // Empty text means null for every kind, so even Binary and Computed columns are only refused
    // when the text is non-empty.
    if (text.empty()) return {};
    const std::string value(text);
    auto refuse = [&](const char* what) {
        return InputError("el campo " + column.name + " necesita " + what + ": '" + value + "'");
    };
    switch (column.kind) {
        case ColumnInfo::Kind::Integer: {
            // Whole numbers only: "12" is accepted, "12.0" and "1e3" are refused.
            auto n = parseWholeNumber(text);
            if (!n) throw refuse("un número entero");
            return *n;
        }
        case ColumnInfo::Kind::Double: {
            double d = 0;
            // The whole text must be consumed, so "3.5x" is refused. std::from_chars ignores the
            // locale, so the decimal separator is always '.'.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
            if (ec != std::errc{} || end != text.data() + text.size()) throw refuse("un número");
            return d;
        }
        case ColumnInfo::Kind::Timestamp: {
            db::Timestamp t;
            if (!db::Timestamp::parse(text, t)) throw refuse("una fecha AAAA-MM-DD[ HH:MM[:SS]]");
            return t;
        }
        case ColumnInfo::Kind::Binary:
        case ColumnInfo::Kind::Computed: throw InputError("el campo " + column.name + " no se puede dar como texto");
        case ColumnInfo::Kind::Text:
            // The length is counted in characters, not bytes. A 3-character column accepts "año"
            // (4 bytes) but refuses "años".
            if (column.length > 0 && truncateChars(value, static_cast<std::size_t>(column.length)) != value)
                throw InputError("el campo " + column.name + " admite " + std::to_string(column.length) +
                                 " caracteres: '" + value + "'");
            return value;
    }
    return value;
}

std::string truncateChars(const std::string& text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Stopping at the start of character n+1 keeps the nth character whole. For example,
            // "año" with n = 2 returns "añ", which is 3 bytes.
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::string upper(std::string_view text) {
    std::string s(text);
    // Works byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
    // std::toupper as negative values.
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Text that is empty, out of range for int64 or not fully consumed gives nullopt, so " 5", "5
    // " and "+5" are all refused.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace detail
}  // namespace v5::tabletsim
