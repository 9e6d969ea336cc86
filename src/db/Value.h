#pragma once
// Engine-neutral values and rows: what a column or a parameter holds, independent of the
// database that produced it. Text is always UTF-8 inside the program.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace v5::db {

// A date with time of day, as Firebird dialect 1 DATE and SQLite DATETIME hold it.
// fraction is in 1/10000 of a second, Firebird's own resolution.
struct Timestamp {
    int year = 1858, month = 11, day = 17;
    int hour = 0, minute = 0, second = 0, fraction = 0;

    auto operator<=>(const Timestamp&) const = default;

    // "YYYY-MM-DD HH:MM:SS" plus ".ffff" when fraction is not 0.
    std::string toString() const;
    // Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.f...]]" and the same with 'T'.
    static bool parse(std::string_view text, Timestamp& out);
    static Timestamp fromString(std::string_view text);  // throws std::invalid_argument
    // Days since 1858-11-17 (Firebird's day zero) and back.
    long modifiedJulianDay() const;
    static Timestamp fromModifiedJulianDay(long mjd);
    Timestamp dateOnly() const { return {year, month, day, 0, 0, 0, 0}; }
    static Timestamp now();
};

using Bytes = std::vector<std::uint8_t>;

class Value {
public:
    enum class Type { Null, Integer, Double, Text, Timestamp, Blob };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(long long v) : v_(std::int64_t{v}) {}
    Value(unsigned v) : v_(std::int64_t{v}) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Timestamp v) : v_(v) {}
    Value(Bytes v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return v_.index() == 0; }

    // Conversions as a database would do them; null gives 0, "" or the zero date.
    // A text that is not a number, or a blob asked for as a number, throws.
    std::int64_t asInt() const;
    double asDouble() const;
    std::string asText() const;
    Timestamp asTimestamp() const;
    const Bytes& asBytes() const;        // only for blobs
    const std::string& textRef() const;  // only for texts; no copy

    bool operator==(const Value& other) const = default;

    // Sets a text, reusing the room of the text this value holds, if any.
    void setText(std::string_view text) {
        if (auto* s = std::get_if<std::string>(&v_))
            s->assign(text);
        else
            v_.emplace<std::string>(text);
    }

private:
    std::variant<std::monostate, std::int64_t, double, std::string, Timestamp, Bytes> v_;
};

using ColumnNames = std::vector<std::string>;

// One fetched row; the column names are shared by all rows of one result.
struct Row {
    std::vector<Value> values;
    std::shared_ptr<const ColumnNames> names;

    const Value& operator[](std::size_t i) const { return values.at(i); }
    const Value& operator[](std::string_view name) const;
    std::size_t size() const { return values.size(); }
};

// Case-insensitive lookup of a column name; npos when absent.
std::size_t findColumn(const ColumnNames& names, std::string_view name);

}  // namespace v5::db
