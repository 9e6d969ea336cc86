// Entry points of the server-side function library "FreeUDFLib".
//
// Classic Firebird external functions: every argument arrives by reference
// (dialect-1 DATE = ISC_TIMESTAMP*, INTEGER = ISC_LONG*, DOUBLE PRECISION =
// double*, CSTRING = char*, BLOB = BLOBCALLBACK). BY VALUE results are returned
// by value; DATE and CSTRING results are returned as pointers into per-thread
// buffers that the engine copies at once (the declarations carry no FREE_IT).
// Text is single-byte Windows-1252 (character set NONE).
#pragma once

#include <ibase.h>

// Gives each entry point default visibility through the GCC/Clang attribute, so it stays exported
// from the shared library even when a build hides symbols by default.
#define FREEUDF_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Dates. Only the date part counts for ages and calendar fields.
FREEUDF_API ISC_TIMESTAMP* AddMonth(const ISC_TIMESTAMP* date, const ISC_LONG* months);
FREEUDF_API ISC_TIMESTAMP* AddYear(const ISC_TIMESTAMP* date, const ISC_LONG* years);
FREEUDF_API ISC_LONG AgeInDays(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to);
FREEUDF_API ISC_LONG AgeInDaysThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                                        const ISC_LONG* useMinimum, const ISC_LONG* maximum,
                                        const ISC_LONG* useMaximum);
FREEUDF_API ISC_LONG AgeInMonths(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to);
FREEUDF_API ISC_LONG AgeInMonthsThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                                          const ISC_LONG* useMinimum, const ISC_LONG* maximum,
                                          const ISC_LONG* useMaximum);
FREEUDF_API ISC_LONG AgeInWeeks(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to);
FREEUDF_API ISC_LONG AgeInWeeksThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                                         const ISC_LONG* useMinimum, const ISC_LONG* maximum,
                                         const ISC_LONG* useMaximum);
FREEUDF_API char* CDOWLong(const ISC_TIMESTAMP* date);
FREEUDF_API char* CDOWShort(const ISC_TIMESTAMP* date);
FREEUDF_API char* CMonthLong(const ISC_TIMESTAMP* date);
FREEUDF_API char* CMonthShort(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG DayOfMonth(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG DayOfWeek(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG DayOfYear(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_TIMESTAMP* MaxDate(const ISC_TIMESTAMP* a, const ISC_TIMESTAMP* b);
FREEUDF_API ISC_TIMESTAMP* MinDate(const ISC_TIMESTAMP* a, const ISC_TIMESTAMP* b);
FREEUDF_API ISC_LONG Month(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG Quarter(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_TIMESTAMP* StripDate(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_TIMESTAMP* StripTime(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG WeekOfYear(const ISC_TIMESTAMP* date);
FREEUDF_API char* WOY(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG Year(const ISC_TIMESTAMP* date);
FREEUDF_API ISC_LONG YearOfYear(const ISC_TIMESTAMP* date);

// Spanish business helpers.
FREEUDF_API ISC_TIMESTAMP* FechaDiaFijo(const ISC_TIMESTAMP* date, const ISC_LONG* day1, const ISC_LONG* day2,
                                        const ISC_LONG* day3);
// Counts Monday to Friday only; a negative count goes back, a weekend start is first moved against
// the direction of travel, and zero returns the date unchanged.
FREEUDF_API ISC_TIMESTAMP* SumarComercial(const ISC_TIMESTAMP* date, const ISC_LONG* days);
// Takes no argument and always returns the constant 999999999.0.
FREEUDF_API double TopeIntervalo(void);
// Accepts a province name, province number or postal code and returns the community's name in
// Windows-1252, or an empty string when nothing matches; the pointer is reused by the next call on
// the same thread.
FREEUDF_API char* BuscarComunidadAutonoma(const char* provinceOrPostalCode);

// Strings.
FREEUDF_API char* Character(const ISC_LONG* code);
FREEUDF_API char* CRLF(void);
FREEUDF_API char* FindNthWord(const char* text, const ISC_LONG* index);
FREEUDF_API char* FindWord(const char* text, const ISC_LONG* position);
FREEUDF_API ISC_LONG FindWordIndex(const char* text, const ISC_LONG* position);
FREEUDF_API char* GenerateSndxIndex(const char* text);
FREEUDF_API char* Left(const char* text, const ISC_LONG* count);
FREEUDF_API char* LineWrap(const char* text, const ISC_LONG* start, const ISC_LONG* width);
FREEUDF_API char* lrTrim(const char* text);
FREEUDF_API char* lTrim(const char* text);
FREEUDF_API char* Mid(const char* text, const ISC_LONG* start, const ISC_LONG* count);
FREEUDF_API char* PadLeft(const char* text, const char* pad, const ISC_LONG* length);
FREEUDF_API char* PadRight(const char* text, const char* pad, const ISC_LONG* length);
FREEUDF_API char* ProperCase(const char* text);
FREEUDF_API char* Right(const char* text, const ISC_LONG* count);
FREEUDF_API char* rTrim(const char* text);
FREEUDF_API ISC_LONG StringLength(const char* text);
FREEUDF_API char* StripString(const char* text, const char* remove);
FREEUDF_API char* StrReplace(const char* text, const char* from, const char* to);
FREEUDF_API ISC_LONG SubStr(const char* text, const char* find);

// Numbers.
FREEUDF_API char* DollarVal(const double* value);
// Infinite or NaN input gives 0 rather than an error.
FREEUDF_API double DoubleAbs(const double* value);
// Decimals are clamped to 0..15; a result longer than kShortText comes back as an empty string.
FREEUDF_API char* FixedPoint(const double* value, const ISC_LONG* decimals);
// Returns 0 for a zero divisor instead of dividing by it.
FREEUDF_API ISC_LONG IsDivisibleBy(const ISC_LONG* value, const ISC_LONG* divisor);
// The remainder takes the dividend's sign, so -7 and 3 give -1; a zero divisor returns 0.
FREEUDF_API ISC_LONG Modulo(const ISC_LONG* value, const ISC_LONG* divisor);
// Decimals are clamped to -400..400 and a non-finite result becomes 0.
FREEUDF_API double Redondear(const double* value, const ISC_LONG* decimals);
// A zero multiple returns the value unchanged; the multiple's sign is ignored.
FREEUDF_API double RoundFloat(const double* value, const double* multiple);
// Saturates at the INTEGER limits instead of wrapping; NaN and infinities give 0.
FREEUDF_API ISC_LONG Truncate(const double* value);

// Expressions and validation.
FREEUDF_API char* EvaluateExpression(const char* expression, const char* variables);
// Returns -1 for an expression that is not a valid cycle, 0 when no counted occurrence lies within
// the tolerance, otherwise the 1-based number of the nearest one.
FREEUDF_API ISC_LONG EvaluateCycleExpression(const char* expression, const ISC_LONG* limit, const ISC_TIMESTAMP* start,
                                             const ISC_TIMESTAMP* date, const double* toleranceDays);
// Returns only 1 or 0; a maxCount of zero or less checks the syntax alone.
FREEUDF_API ISC_LONG ValidateCycleExpression(const char* expression, const ISC_LONG* maxCount);
FREEUDF_API char* GenerateFormattedName(const char* format, const char* first, const char* middle, const char* initial,
                                        const char* last, const char* suffix);
FREEUDF_API ISC_LONG ValidateNameFormat(const char* format);
FREEUDF_API ISC_LONG ValidateRegularExpression(const char* pattern);
FREEUDF_API ISC_LONG ValidateStringInRE(const char* text, const char* pattern);

// Blobs.
FREEUDF_API char* BlobAsPChar(BLOBCALLBACK blob);
FREEUDF_API char* BlobLeft(BLOBCALLBACK blob, const ISC_LONG* count);
FREEUDF_API char* BlobLine(BLOBCALLBACK blob, const ISC_LONG* line);
FREEUDF_API ISC_LONG BlobMaxSegmentLength(BLOBCALLBACK blob);
FREEUDF_API char* BlobMid(BLOBCALLBACK blob, const ISC_LONG* start, const ISC_LONG* count);
FREEUDF_API char* BlobRight(BLOBCALLBACK blob, const ISC_LONG* count);
FREEUDF_API ISC_LONG BlobSegmentCount(BLOBCALLBACK blob);
FREEUDF_API ISC_LONG BlobSize(BLOBCALLBACK blob);
FREEUDF_API BLOBCALLBACK StrBlob(const char* text, BLOBCALLBACK blob);

// Environment.
FREEUDF_API ISC_LONG CloseDebuggerOutput(void);
// Ignores the message and always returns 0.
FREEUDF_API ISC_LONG Debug(const char* message);
// Ignores the target and always returns 0.
FREEUDF_API ISC_LONG SetDebuggerOutput(const char* target);
// Ignores its argument and returns an empty per-thread string.
FREEUDF_API char* IBPassword(const char* password);
// Uses TMPDIR when it is absolute and short enough, otherwise /tmp, and always ends the path with
// a slash; the buffer is reused by the next call on the same thread.
FREEUDF_API char* IBTempPath(void);

#ifdef __cplusplus
}
#endif
