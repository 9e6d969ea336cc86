// Helpers shared by the entry points. Nothing here is exported.
#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace udf {

// Largest declared CSTRING results; per-thread result buffers add the NUL.
constexpr std::size_t kShortText = 254;
constexpr std::size_t kLongText = 1024;
constexpr std::size_t kExpressionText = 8196;

// The engine passes zeroed memory for NULL arguments; a null pointer only
// comes from careless callers, and gets the same treatment.
inline const char* text(const char* s) {
    return s ? s : "";
}
inline std::int64_t integer(const ISC_LONG* v) {
    return v ? *v : 0;
}
inline double number(const double* v) {
    return v ? *v : 0.0;
}
inline ISC_TIMESTAMP timestamp(const ISC_TIMESTAMP* v) {
    return v ? *v : ISC_TIMESTAMP{0, 0};
}

inline std::size_t boundedLength(const char* s, std::size_t max) {
    return strnlen(text(s), max);
}

// Copies at most cap-1 bytes and terminates; returns out.
inline char* put(char* out, std::size_t cap, const char* src, std::size_t len) {
    if (len > cap - 1) len = cap - 1;
    if (len) std::memmove(out, src, len);
    out[len] = '\0';
    return out;
}

inline ISC_LONG clampToLong(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<ISC_LONG>(v);
}

// Windows-1252 character classes.
bool isBlank(unsigned char c);
bool isLetter(unsigned char c);
bool isWordChar(unsigned char c);
unsigned char toUpper(unsigned char c);
unsigned char toLower(unsigned char c);
// The unaccented upper-case ASCII letter of a letter (É -> E, ñ -> N), else 0.
char baseLetter(unsigned char c);

// Calendar on ISC dates (days since 17 Nov 1858).
struct Civil {
    int year;
    int month;
    int day;
};
std::int64_t daysFromCivil(std::int64_t year, int month, int day);
Civil civilFromDays(std::int64_t isc);
bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, int month);
std::int64_t clampDate(std::int64_t isc);  // to 1 Jan 0001 .. 31 Dec 9999
int isoWeekday(std::int64_t isc);          // Monday = 1 .. Sunday = 7
std::int64_t addMonths(std::int64_t isc, std::int64_t months);
// A DATE result (clamped) in the per-thread buffer the engine copies from.
ISC_TIMESTAMP* dateResult(std::int64_t isc, ISC_TIME time);

// Half away from zero at `decimals` places, on the 15-digit decimal form of
// the value so that 1.005 rounds like the 1.005 the user typed.
double roundDecimal(double value, int decimals);

}  // namespace udf
