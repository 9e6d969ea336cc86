/*
 * Implements the shared helpers: byte classes and case maps for Windows-1252 text, a Gregorian
 * calendar over ISC day numbers, and decimal rounding. Calendar results pass through clampDate so
 * they stay between years 1 and 9999. dateResult hands back a per-thread buffer that each later
 * call on the same thread overwrites.
 */
#include "Common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace udf {

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // Every byte from 0xC0 up counts as a letter except the two operators.
    if (c >= 0xC0) return c != 0xD7 && c != 0xF7;  // × and ÷
    switch (c) {
        case 0x83:
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0x9F:
        case 0xAA:
        case 0xB5:
        case 0xBA: return true;
        default: return false;
    }
}

bool isWordChar(unsigned char c) {
    return isLetter(c) || (c >= '0' && c <= '9');
}

unsigned char toUpper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Lower-case letters from 0xE0 are 32 above their capitals; 0xFF has no capital in that range
    // and takes its own case below.
    if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return c - 32;
    switch (c) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: return c;
    }
}

unsigned char toLower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

char baseLetter(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
    // Lower-case letters are raised first, so each base letter is checked against capitals only.
    if (c >= 0xE0 && c != 0xF7) c = toUpper(c);
    if (c >= 0xC0 && c <= 0xC5) return 'A';
    if (c == 0xC7) return 'C';
    if (c >= 0xC8 && c <= 0xCB) return 'E';
    if (c >= 0xCC && c <= 0xCF) return 'I';
    if (c == 0xD0) return 'D';
    if (c == 0xD1) return 'N';
    if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return 'O';
    if (c >= 0xD9 && c <= 0xDC) return 'U';
    if (c == 0xDD || c == 0x9F || c == 0xFF) return 'Y';
    if (c == 0x8A || c == 0x9A || c == 0xDF) return 'S';
    if (c == 0x8E || c == 0x9E) return 'Z';
    return 0;
}

// ISC date 0 is 17 Nov 1858; day 0 of the civil algorithm below is 1 Jan 1970.
constexpr std::int64_t kUnixEpochIsc = 40587;

std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count in the previous year, so each year runs March to February and a
    // leap day falls at its end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixEpochIsc;
}

Civil civilFromDays(std::int64_t isc) {
    const std::int64_t z = isc - kUnixEpochIsc + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return Civil{static_cast<int>(y), m, d};
}

bool isLeapYear(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return days[(month - 1) % 12];
}

std::int64_t clampDate(std::int64_t isc) {
    static const std::int64_t first = daysFromCivil(1, 1, 1);
    static const std::int64_t last = daysFromCivil(9999, 12, 31);
    return isc < first ? first : (isc > last ? last : isc);
}

int isoWeekday(std::int64_t isc) {
    // 17 Nov 1858 was a Wednesday.
    std::int64_t r = (isc + 2) % 7;
    // C++ % keeps the sign of the dividend, so dates before the ISC zero need this shift back into
    // 0..6.
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

std::int64_t addMonths(std::int64_t isc, std::int64_t months) {
    const Civil c = civilFromDays(clampDate(isc));
    // Far outside the valid range the result is clamped anyway.
    if (months > 240000) months = 240000;
    if (months < -240000) months = -240000;
    // Months are counted from year 0. For example, the last day of January plus one month gives
    // index year*12+1, which is February, and day 31 is cut to 28 or 29.
    std::int64_t index = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
    if (index < 12) return clampDate(daysFromCivil(1, 1, 1));
    if (index > 9999 * 12 + 11) return clampDate(daysFromCivil(9999, 12, 31));
    const std::int64_t year = index / 12;
    const int month = static_cast<int>(index % 12) + 1;
    const int last = daysInMonth(year, month);
    return daysFromCivil(year, month, c.day > last ? last : c.day);
}

ISC_TIMESTAMP* dateResult(std::int64_t isc, ISC_TIME time) {
    // Being thread_local keeps concurrent calls apart; the caller must copy the result before the
    // next call on the thread.
    static thread_local ISC_TIMESTAMP out;
    out.timestamp_date = static_cast<ISC_DATE>(clampDate(isc));
    out.timestamp_time = time;
    return &out;
}

double roundDecimal(double value, int decimals) {
    if (!std::isfinite(value) || value == 0.0) return 0.0;
    if (decimals > 400) decimals = 400;
    if (decimals < -400) decimals = -400;
    char form[40];
    // This gives 15 significant digits: one before the point and 14 after, so the exponent starts
    // at form[17].
    std::snprintf(form, sizeof form, "%.14e", std::fabs(value));  // d.dddddddddddddde±x
    char digits[15];
    digits[0] = form[0];
    std::memcpy(digits + 1, form + 2, 14);
    const int exponent = std::atoi(form + 17);
    // keep is how many of the 15 digits lie left of the cut. For 1.005 at 2 decimals, the digits
    // are 100500000000000, the exponent is 0 and keep is 3. That gives scaled 100, the fourth
    // digit 5 raises it to 101, and "101e-2" parses as 1.01.
    const int keep = exponent + 1 + decimals;
    // With all 15 digits kept there is nothing to round, and the value comes back unchanged.
    if (keep >= 15) return value;
    // The cut lies above the first digit's own place, so the value rounds to zero.
    if (keep < 0) return 0.0;
    long long scaled = 0;
    for (int i = 0; i < keep; ++i) scaled = scaled * 10 + (digits[i] - '0');
    if (digits[keep] >= '5') ++scaled;
    if (scaled == 0) return 0.0;
    char exact[48];
    std::snprintf(exact, sizeof exact, "%s%llde%d", value < 0 ? "-" : "", scaled, -decimals);
    return std::strtod(exact, nullptr);
}

}  // namespace udf
