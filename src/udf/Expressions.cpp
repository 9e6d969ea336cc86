// A small arithmetic evaluator and the cycle expressions of recurring dates.
#include "Common.h"
#include "FreeUDFLib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace udf;

namespace {

// One assignment from the variables text: the name, upper-cased by parseVariables and at most 31
// characters plus the terminator, and its already evaluated value.
struct Variable {
    char name[32];
    double value;
};

// A fixed table of 64 entries; parseVariables refuses a 65th assignment instead of growing it.
struct Variables {
    Variable items[64];
    int count = 0;

    const Variable* find(const char* name) const {
        // Searches from the newest entry back, so a name assigned twice resolves to its latest
        // value: in "A = 1; A = A + 1" later expressions see A as 2.
        for (int i = count - 1; i >= 0; --i)
            if (std::strcmp(items[i].name, name) == 0) return &items[i];
        return nullptr;
    }
};

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// Recursive descent over [p, end):
//   sum     := product (('+' | '-') product)*
//   product := unary (('*' | '/' | '%') unary)*
//   unary   := ('+' | '-') unary | power
//   power   := primary ('^' unary)?
//   primary := number | name | '(' sum ')'
class Parser {
public:
    // Keeps only a reference to the variable table, which must outlive the parser; the table is
    // read and never changed.
    Parser(const char* begin, const char* end, const Variables& vars) : p_(begin), end_(end), vars_(vars) {}

    // False on any syntax error, unknown name, division by zero or overflow.
    bool evaluate(double& value) {
        // Success also needs the whole range consumed after trailing blanks, so "2 3" fails
        // because parsing stops before the 3.
        value = sum();
        skip();
        return ok_ && p_ == end_ && std::isfinite(value);
    }

private:
    // Counted on every unary sign and every opening parenthesis, so long runs of either stay
    // bounded.
    static constexpr int kMaxDepth = 200;  // keeps "((((...." off the stack limit

    void skip() {
        while (p_ < end_ && isBlank(static_cast<unsigned char>(*p_))) ++p_;
    }

    bool accept(char c) {
        skip();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // Jumping to the end makes every later accept and primary fail too, so the recursion unwinds
    // at once; the 0.0 returned is discarded because ok_ is now false.
    double fail() {
        ok_ = false;
        p_ = end_;
        return 0.0;
    }

    // Catches overflow and NaN from each single operation, so 1e308 * 10 fails instead of yielding
    // infinity.
    double checked(double v) { return std::isfinite(v) ? v : fail(); }

    double sum() {
        double v = product();
        // Left-associative: "8 - 3 - 2" is (8 - 3) - 2 = 3.
        while (ok_) {
            if (accept('+'))
                v = checked(v + product());
            else if (accept('-'))
                v = checked(v - product());
            else
                break;
        }
        return v;
    }

    double product() {
        double v = unary();
        while (ok_) {
            if (accept('*')) {
                v = checked(v * unary());
            } else if (accept('/')) {
                const double d = unary();
                // Only an exact zero divisor fails here; a tiny divisor whose quotient overflows
                // is caught by checked.
                v = d == 0.0 ? fail() : checked(v / d);
            } else if (accept('%')) {
                const double d = unary();
                // fmod keeps the dividend's sign: -7 % 3 gives -1.
                v = d == 0.0 ? fail() : checked(std::fmod(v, d));
            } else {
                break;
            }
        }
        return v;
    }

    double unary() {
        if (++depth_ > kMaxDepth) return fail();
        double v;
        // Signs bind looser than '^', so "-2^2" is -(2^2) = -4.
        if (accept('-'))
            v = -unary();
        else if (accept('+'))
            v = unary();
        else
            v = power();
        --depth_;
        return v;
    }

    double power() {
        const double base = primary();
        // The exponent is parsed as a unary, which makes '^' right-associative and lets it carry a
        // sign: "2^3^2" is 2^9 = 512 and "2^-1" is 0.5.
        if (ok_ && accept('^')) return checked(std::pow(base, unary()));
        return base;
    }

    double primary() {
        skip();
        if (p_ >= end_) return fail();
        if (*p_ == '(') {
            ++p_;
            if (++depth_ > kMaxDepth) return fail();
            const double v = sum();
            --depth_;
            return accept(')') ? v : fail();
        }
        // A leading '.' starts a literal too, so ".5" is accepted.
        if ((*p_ >= '0' && *p_ <= '9') || *p_ == '.') return numberLiteral();
        if (isNameStart(*p_)) {
            char name[32];
            std::size_t n = 0;
            while (p_ < end_ && isNameChar(*p_)) {
                // A name longer than 31 characters fails rather than being cut short.
                if (n + 1 >= sizeof name) return fail();
                // Upper-casing here and in parseVariables makes names case-insensitive.
                name[n++] = static_cast<char>(toUpper(static_cast<unsigned char>(*p_++)));
            }
            name[n] = '\0';
            const Variable* v = vars_.find(name);
            return v ? v->value : fail();
        }
        return fail();
    }

    // Plain decimal notation only (strtod alone would take "inf" and hex).
    double numberLiteral() {
        const char* q = p_;
        bool digits = false;
        while (q < end_ && *q >= '0' && *q <= '9') ++q, digits = true;
        if (q < end_ && *q == '.') ++q;
        while (q < end_ && *q >= '0' && *q <= '9') ++q, digits = true;
        // The exponent is taken only when a digit follows; in "2e" the 'e' stays unread and
        // evaluate then fails on the leftover text.
        if (digits && q < end_ && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e < end_ && (*e == '+' || *e == '-')) ++e;
            if (e < end_ && *e >= '0' && *e <= '9') {
                while (e < end_ && *e >= '0' && *e <= '9') ++e;
                q = e;
            }
        }
        char literal[64];
        const std::size_t len = static_cast<std::size_t>(q - p_);
        // Rejects "." alone, which has no digits, and literals of 64 or more characters.
        if (!digits || len >= sizeof literal) return fail();
        std::memcpy(literal, p_, len);
        literal[len] = '\0';
        p_ = q;
        // strtod sees only the validated copy; "1e999" becomes infinity and checked fails.
        return checked(std::strtod(literal, nullptr));
    }

    const char* p_;
    const char* end_;
    const Variables& vars_;
    bool ok_ = true;
    int depth_ = 0;
};

// "A = 2; B = A * 3": assignments separated by ';' or ',', each value an
// expression over the names defined before it.
bool parseVariables(const char* s, std::size_t len, Variables& vars) {
    std::size_t i = 0;
    // Splits on ';' or ','; empty or all-blank pieces, as in "A = 1;; B = 2", are skipped.
    while (i < len) {
        std::size_t end = i;
        while (end < len && s[end] != ';' && s[end] != ',') ++end;
        std::size_t a = i;
        while (a < end && isBlank(static_cast<unsigned char>(s[a]))) ++a;
        if (a < end) {
            // Each assignment must start with a name, and a 65th one fails.
            if (!isNameStart(s[a]) || vars.count == 64) return false;
            Variable& v = vars.items[vars.count];
            std::size_t n = 0;
            while (a < end && isNameChar(s[a])) {
                if (n + 1 >= sizeof v.name) return false;
                v.name[n++] = static_cast<char>(toUpper(static_cast<unsigned char>(s[a++])));
            }
            v.name[n] = '\0';
            while (a < end && isBlank(static_cast<unsigned char>(s[a]))) ++a;
            if (a == end || s[a] != '=') return false;
            // Evaluated before count grows, so the value sees only earlier names; "A = A" on its
            // own fails as an unknown name.
            Parser value(s + a + 1, s + end, vars);
            if (!value.evaluate(v.value)) return false;
            ++vars.count;
        }
        // Steps past the separator; after the last piece this exceeds len and ends the loop.
        i = end + 1;
    }
    return true;
}

enum class Unit { Day, Week, Month, Year };

// "<unit>[count]": D, W, M or Y (any case) and a count of 1..99999 (default 1).
bool parseCycle(const char* s, Unit& unit, std::int64_t& count) {
    const std::size_t len = boundedLength(s, kLongText);
    std::size_t i = 0;
    while (i < len && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    if (i == len) return false;
    switch (toUpper(static_cast<unsigned char>(s[i]))) {
        case 'D': unit = Unit::Day; break;
        case 'W': unit = Unit::Week; break;
        case 'M': unit = Unit::Month; break;
        case 'Y': unit = Unit::Year; break;
        default: return false;
    }
    ++i;
    while (i < len && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    // No digits means a count of 1, so "M" alone is monthly.
    count = 1;
    if (i < len && s[i] >= '0' && s[i] <= '9') {
        count = 0;
        for (int digits = 0; i < len && s[i] >= '0' && s[i] <= '9'; ++i)
            if (++digits > 5)
                return false;
            else
                count = count * 10 + (s[i] - '0');
    }
    while (i < len && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    // Any trailing text fails, e.g. "M1X".
    return i == len && count >= 1;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Rounds toward negative infinity: floorDiv(-7, 3) starts at -2, the remainder -1 is nonzero
    // and the signs differ, giving -3.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

extern "C" {

// Evaluates + - * / % ^ and parentheses over decimal numbers and the names
// assigned in `variables`. The result uses up to 15 significant digits; any
// error gives an empty string.
char* EvaluateExpression(const char* expression, const char* variables) {
    static thread_local char out[kExpressionText + 1];
    Variables vars;
    // Cleared first so every early return gives the empty string.
    out[0] = '\0';
    const char* vs = text(variables);
    if (!parseVariables(vs, boundedLength(vs, kExpressionText), vars)) return out;
    const char* e = text(expression);
    Parser parser(e, e + boundedLength(e, kExpressionText), vars);
    double value = 0.0;
    if (!parser.evaluate(value)) return out;
    if (value == 0.0) value = 0.0;  // no "-0"
    // Fifteen significant digits: 1/3 prints as 0.333333333333333 and 10/2 as 5.
    std::snprintf(out, sizeof out, "%.15g", value);
    return out;
}

// The 1-based number of the cycle's occurrence (the first is `start`) that
// lies within `toleranceDays` of `date`, the nearest one if several do; 0 if
// none does; -1 for an invalid expression. A positive `limit` only counts the
// first `limit` occurrences. Months clamp to the month's end as AddMonth does.
ISC_LONG EvaluateCycleExpression(const char* expression, const ISC_LONG* limit, const ISC_TIMESTAMP* start,
                                 const ISC_TIMESTAMP* date, const double* toleranceDays) {
    Unit unit;
    std::int64_t count;
    if (!parseCycle(text(expression), unit, count)) return -1;
    const std::int64_t s = clampDate(timestamp(start).timestamp_date);
    const std::int64_t t = clampDate(timestamp(date).timestamp_date);
    double tolerance = number(toleranceDays);
    // The negated test also turns a NaN tolerance into 0.
    if (!(tolerance > 0.0)) tolerance = 0.0;
    const std::int64_t lim = integer(limit);

    const bool byMonths = unit == Unit::Month || unit == Unit::Year;
    // The period is in days for D and W and in months for M and Y: "W2" is 14 days, "Y" is 12
    // months.
    const std::int64_t period = count * (unit == Unit::Week ? 7 : (unit == Unit::Year ? 12 : 1));
    std::int64_t guess;
    if (byMonths) {
        const Civil a = civilFromDays(s), b = civilFromDays(t);
        // Counts calendar months between the two dates while ignoring the day of the month, so
        // this is only an estimate that the candidates below correct.
        guess = floorDiv(
            (static_cast<std::int64_t>(b.year) * 12 + b.month) - (static_cast<std::int64_t>(a.year) * 12 + a.month),
            period);
    } else {
        guess = floorDiv(t - s, period);
    }
    // The two neighbours cover an estimate off by one; lim - 1 keeps the last allowed occurrence
    // in play when date lies far past the limit. Example: start day 0, date day 20, "W2": guess 1,
    // candidates fall on days 0, 14 and 28 at distances 20, 6 and 8.
    const std::int64_t candidates[] = {guess - 1, guess, guess + 1, lim - 1};
    std::int64_t best = -1, bestDistance = 0;
    for (std::int64_t idx : candidates) {
        if (idx < 0 || (lim > 0 && idx >= lim)) continue;
        // Every occurrence is computed from start rather than from the previous one, so a clamped
        // month end does not carry into later occurrences.
        const std::int64_t when = byMonths ? addMonths(s, idx * period) : clampDate(s + idx * period);
        const std::int64_t distance = when > t ? when - t : t - when;
        // Ties go to the earlier occurrence.
        if (best < 0 || distance < bestDistance || (distance == bestDistance && idx < best)) {
            best = idx;
            bestDistance = distance;
        }
    }
    // Continuing the example, index 1 is nearest at distance 6, so a tolerance of 6 or more
    // returns 2 and a smaller one returns 0.
    if (best < 0 || static_cast<double>(bestDistance) > tolerance) return 0;
    return clampToLong(best + 1);
}

// 1 when the expression is a valid cycle ("M1", "W2", "D15", "Y") whose count
// does not exceed a positive `maxCount`; 0 otherwise.
ISC_LONG ValidateCycleExpression(const char* expression, const ISC_LONG* maxCount) {
    Unit unit;
    std::int64_t count;
    if (!parseCycle(text(expression), unit, count)) return 0;
    const std::int64_t max = integer(maxCount);
    // A maxCount of zero or less places no upper bound on the count.
    return max > 0 && count > max ? 0 : 1;
}

}  // extern "C"
