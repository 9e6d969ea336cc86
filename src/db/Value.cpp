/*
 * Parses and formats Timestamp text, converts dates to and from a day count based on 1858-11-17,
 * and carries out the database-style conversions of Value and the column-name lookup of Row. Each
 * Value conversion switches on the variant's active type. Text becomes a number by a strict parse,
 * with asInt falling back to asDouble. Timestamps become whole days in asInt and fractional days
 * in asDouble. Text becomes a Timestamp only through parse, which writes its output only when the
 * whole string is valid.
 */
#include "db/Value.h"

#include <strings.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "util/Text.h"

namespace v5::db {

namespace {

// Takes exactly `digits` decimal digits starting at pos and moves pos past them only on success.
// For example, "2024-05" with pos 0 and digits 4 gives 2024 and pos 4. Too few characters or any
// non-digit fails and leaves pos and out unchanged.
bool readInt(std::string_view s, std::size_t& pos, std::size_t digits, int& out) {
    if (pos + digits > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

// Gregorian leap rule: 2000 is leap and 1900 is not, so 1900-02-29 is rejected and 2000-02-29 is
// accepted. Years outside 1..9999 fail.
bool validDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

using util::trimmed;

}  // namespace

std::string Timestamp::toString() const {
    char buf[40];
    // The fraction is printed as exactly four digits, so a fraction of 5000 (half a second) prints
    // as ".5000" and one of 12 prints as ".0012".
    if (fraction != 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04d", year, month, day, hour, minute, second,
                      fraction);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

bool Timestamp::parse(std::string_view s, Timestamp& out) {
    s = trimmed(s);
    Timestamp t{};
    std::size_t p = 0;
    // The date part is mandatory. Each read is followed by a bounds check before the separator is
    // consumed, so "2024-05" fails instead of reading past the end.
    if (!readInt(s, p, 4, t.year) || p >= s.size() || s[p++] != '-' || !readInt(s, p, 2, t.month) || p >= s.size() ||
        s[p++] != '-' || !readInt(s, p, 2, t.day))
        return false;
    // Nothing after the date means midnight. Otherwise a time must follow, with seconds and
    // fraction optional.
    if (p < s.size()) {
        if (s[p] != ' ' && s[p] != 'T') return false;
        ++p;
        if (!readInt(s, p, 2, t.hour) || p >= s.size() || s[p++] != ':' || !readInt(s, p, 2, t.minute)) return false;
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!readInt(s, p, 2, t.second)) return false;
            if (p < s.size() && s[p] == '.') {
                ++p;
                // Each fraction digit is weighted in 1/10000 s, starting at 1000. ".5" gives 5000,
                // and ".12345" gives 1234 because scale reaches 0 and later digits are read but
                // ignored.
                int scale = 1000;
                std::size_t start = p;
                while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                    if (scale > 0) t.fraction += (s[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                // A dot with no digit after it is rejected.
                if (p == start) return false;
            }
        }
        // Anything left after the time, such as a zone suffix, makes the whole text invalid.
        if (p != s.size()) return false;
    }
    // Ranges are checked only after the syntax is accepted. "2024-02-30" and "24:00" are rejected
    // here, and out is still untouched.
    if (!validDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    out = t;
    return true;
}

Timestamp Timestamp::fromString(std::string_view text) {
    Timestamp t;
    if (!parse(text, t)) throw std::invalid_argument("not a date: '" + std::string(text) + "'");
    return t;
}

// Counts years from March so that the leap day falls at the end of the year. It finds the day
// within a 400-year cycle, converts it to days since 1970-01-01, and adds 40587. Worked example:
// 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, unixDays=0, result 40587. The
// default 1858-11-17 gives 0.
long Timestamp::modifiedJulianDay() const {
    // Days from civil, shifted to 1858-11-17.
    int y = year - (month <= 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long unixDays = era * 146097 + doe - 719468;
    return unixDays + 40587;
}

// This is the inverse of modifiedJulianDay. Only the date is rebuilt, and the time fields stay 0.
Timestamp Timestamp::fromModifiedJulianDay(long mjd) {
    long z = mjd - 40587 + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp + (mp < 10 ? 3 : -9);
    Timestamp t{};
    // The internal year starts in March, so January and February belong to the next civil year.
    t.year = static_cast<int>(y + (m <= 2 ? 1 : 0));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    return t;
}

// Uses local wall-clock time. Nanoseconds divided by 100000 give 1/10000 s, so 123456789 ns
// becomes fraction 1234.
Timestamp Timestamp::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(ts.tv_nsec / 100000)};
}

std::int64_t Value::asInt() const {
    switch (type()) {
        case Type::Null: return 0;
        case Type::Integer: return std::get<std::int64_t>(v_);
        // llround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        case Type::Double: return static_cast<std::int64_t>(std::llround(std::get<double>(v_)));
        case Type::Text: {
            auto s = trimmed(std::get<std::string>(v_));
            std::int64_t v = 0;
            // Tries an exact integer first. "12.6" stops at the dot, falls through to asDouble and
            // rounds to 13. Non-numeric text such as "abc" throws from asDouble.
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && p == s.data() + s.size()) return v;
            double d = asDouble();
            return static_cast<std::int64_t>(std::llround(d));
        }
        // Only the day count is kept; the time of day is dropped.
        case Type::Timestamp: return std::get<Timestamp>(v_).modifiedJulianDay();
        case Type::Blob: break;
    }
    throw std::invalid_argument("a blob is not a number");
}

double Value::asDouble() const {
    switch (type()) {
        case Type::Null: return 0;
        case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::Double: return std::get<double>(v_);
        case Type::Text: {
            auto s = trimmed(std::get<std::string>(v_));
            double v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (s.empty() || ec != std::errc() || p != s.data() + s.size())
                throw std::invalid_argument("not a number: '" + std::string(s) + "'");
            return v;
        }
        case Type::Timestamp: {
            const auto& t = std::get<Timestamp>(v_);
            // Time of day is added as a fraction of 86400 s, so 12:00:00 on MJD 0 gives 0.5.
            return t.modifiedJulianDay() + ((t.hour * 60 + t.minute) * 60 + t.second + t.fraction / 10000.0) / 86400.0;
        }
        case Type::Blob: break;
    }
    throw std::invalid_argument("a blob is not a number");
}

std::string Value::asText() const {
    switch (type()) {
        case Type::Null: return {};
        case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case Type::Double: {
            char buf[64];
            // to_chars without a format gives the shortest text that reads back to the same
            // double.
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(v_));
            return std::string(buf, p);
        }
        case Type::Text: return std::get<std::string>(v_);
        case Type::Timestamp: return std::get<Timestamp>(v_).toString();
        case Type::Blob: {
            const auto& b = std::get<Bytes>(v_);
            return std::string(b.begin(), b.end());
        }
    }
    return {};
}

Timestamp Value::asTimestamp() const {
    switch (type()) {
        // Null gives the default Timestamp, which is day 0 of modifiedJulianDay. Integer, Double
        // and Blob values throw even though asInt turns a Timestamp into a number.
        case Type::Null: return {};
        case Type::Timestamp: return std::get<Timestamp>(v_);
        case Type::Text: return Timestamp::fromString(std::get<std::string>(v_));
        default: break;
    }
    throw std::invalid_argument("not a date: " + asText());
}

const Bytes& Value::asBytes() const {
    if (type() != Type::Blob) throw std::invalid_argument("not a blob");
    return std::get<Bytes>(v_);
}

const std::string& Value::textRef() const {
    if (type() != Type::Text) throw std::invalid_argument("not a text");
    return std::get<std::string>(v_);
}

std::size_t findColumn(const ColumnNames& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].size() == name.size() && strncasecmp(names[i].data(), name.data(), name.size()) == 0) return i;
    return std::string::npos;
}

const Value& Row::operator[](std::string_view name) const {
    // A row without shared names behaves as if no column matched.
    std::size_t i = names ? findColumn(*names, name) : std::string::npos;
    if (i == std::string::npos) throw std::out_of_range("no column " + std::string(name));
    return values.at(i);
}

}  // namespace v5::db
