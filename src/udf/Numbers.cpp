#include "Common.h"
#include "FreeUDFLib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace udf;

namespace {

// The engine refuses infinite and NaN results, so those become 0.
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// Fractional digits of the 15-digit decimal form of a positive value (0.05 -> 2).
int decimalsOf(double v) {
    char form[40];
    std::snprintf(form, sizeof form, "%.14e", std::fabs(v));
    int last = 14;
    while (last > 0 && form[last + 1] == '0')  // digit i (i >= 1) sits at form[i + 1]
        --last;
    const int decimals = last - std::atoi(form + 17);
    return decimals < 0 ? 0 : (decimals > 400 ? 400 : decimals);
}

int clampDecimals(std::int64_t d, int max) {
    return d < 0 ? 0 : (d > max ? max : static_cast<int>(d));
}

}  // namespace

extern "C" {

// "$1,234.56", "-$0.50": dollars and cents, half-cents away from zero.
char* DollarVal(const double* value) {
    static thread_local char out[kShortText + 1];
    const double v = roundDecimal(number(value), 2);
    char digits[400];
    const int len = std::snprintf(digits, sizeof digits, "%.2f", std::fabs(v));
    out[0] = '\0';
    if (len <= 0 || len >= static_cast<int>(sizeof digits)) return out;
    const int integerDigits = len - 3;
    const int groups = (integerDigits - 1) / 3;
    if ((v < 0 ? 2 : 1) + len + groups > static_cast<int>(kShortText)) return out;  // does not fit the declared result
    std::size_t n = 0;
    if (v < 0) out[n++] = '-';
    out[n++] = '$';
    for (int i = 0; i < len; ++i) {
        if (i > 0 && i < integerDigits && (integerDigits - i) % 3 == 0) out[n++] = ',';
        out[n++] = digits[i];
    }
    out[n] = '\0';
    return out;
}

double DoubleAbs(const double* value) {
    return std::fabs(finiteOrZero(number(value)));
}

// The value with exactly `decimals` (0..15) decimals, rounded half away from zero.
char* FixedPoint(const double* value, const ISC_LONG* decimals) {
    static thread_local char out[kShortText + 1];
    const int d = clampDecimals(integer(decimals), 15);
    const double v = roundDecimal(number(value), d);
    char text[400];
    const int len = std::snprintf(text, sizeof text, "%.*f", d, v);
    if (len <= 0 || len > static_cast<int>(kShortText)) return put(out, sizeof out, "", 0);
    return put(out, sizeof out, text, static_cast<std::size_t>(len));
}

// 1 when `divisor` divides `value` exactly; a zero divisor divides nothing.
ISC_LONG IsDivisibleBy(const ISC_LONG* value, const ISC_LONG* divisor) {
    const std::int64_t d = integer(divisor);
    return d != 0 && integer(value) % d == 0 ? 1 : 0;
}

// Remainder with the sign of the dividend (Pascal "mod"); 0 for a zero divisor.
ISC_LONG Modulo(const ISC_LONG* value, const ISC_LONG* divisor) {
    const std::int64_t d = integer(divisor);
    return d == 0 ? 0 : static_cast<ISC_LONG>(integer(value) % d);
}

// Rounds half away from zero to `decimals` places (negative: tens, hundreds...).
double Redondear(const double* value, const ISC_LONG* decimals) {
    const std::int64_t d = integer(decimals);
    return finiteOrZero(roundDecimal(number(value), d > 400 ? 400 : (d < -400 ? -400 : static_cast<int>(d))));
}

// The nearest multiple of `multiple` (ties away from zero); 0 leaves the value.
double RoundFloat(const double* value, const double* multiple) {
    const double v = finiteOrZero(number(value));
    const double m = std::fabs(finiteOrZero(number(multiple)));
    if (m == 0.0) return v;
    const double steps = roundDecimal(v / m, 0);
    const double r = steps * m;
    if (!std::isfinite(v / m) || !std::isfinite(r)) return v;
    // 25 * 0.05 is 1.2500000000000002 in binary; keep the multiple's decimals.
    return roundDecimal(r, decimalsOf(m));
}

// Toward zero, within INTEGER range.
ISC_LONG Truncate(const double* value) {
    const double v = finiteOrZero(number(value));
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<ISC_LONG>(std::trunc(v));
}

}  // extern "C"
