/*
 * Exports SQL-callable date functions over ISC timestamps. Arguments are read through the Common.h
 * accessors, so a null pointer reads as the zero date or 0. The functions work on day numbers and
 * calendar fields from Common.cpp. Each returns either an integer or a per-thread buffer that a
 * later call using the same buffer on that thread overwrites. Day and week ages and weekday
 * results use raw day numbers, while month ages, calendar fields and ISO weeks clamp the date to
 * years 1 to 9999 first.
 */
#include "Common.h"
#include "FreeUDFLib.h"

#include <cstdio>

using namespace udf;

namespace {

std::int64_t day(const ISC_TIMESTAMP* ts) {
    // The date is not clamped here; civil, the month ages and the week functions clamp it
    // themselves.
    return timestamp(ts).timestamp_date;
}

Civil civil(const ISC_TIMESTAMP* ts) {
    return civilFromDays(clampDate(day(ts)));
}

std::int64_t ageInDays(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to) {
    return day(to) - day(from);
}

// Whole months from `from` to `to`: a month is complete once adding it to
// `from` (clamped to the month's end, as AddMonth does) does not pass `to`.
std::int64_t ageInMonths(std::int64_t from, std::int64_t to) {
    // Swapping and negating makes the count symmetric: going backwards gives minus the forward
    // months.
    if (to < from) return -ageInMonths(to, from);
    const Civil a = civilFromDays(from);
    const Civil b = civilFromDays(to);
    std::int64_t months = (static_cast<std::int64_t>(b.year) - a.year) * 12 + (b.month - a.month);
    // From 31 January to 28 February of a leap year, the month difference is 1. Adding it lands on
    // the 29th, past the end, so 0 whole months are counted.
    if (months > 0 && addMonths(from, months) > to) --months;
    return months;
}

ISC_LONG threshold(std::int64_t age, const ISC_LONG* minimum, const ISC_LONG* useMinimum, const ISC_LONG* maximum,
                   const ISC_LONG* useMaximum) {
    // The minimum is applied before the maximum, so when both are used and the minimum is larger,
    // the maximum wins.
    if (integer(useMinimum) && age < integer(minimum)) age = integer(minimum);
    if (integer(useMaximum) && age > integer(maximum)) age = integer(maximum);
    return clampToLong(age);
}

int dayOfYear(const Civil& c) {
    return static_cast<int>(daysFromCivil(c.year, c.month, c.day) - daysFromCivil(c.year, 1, 1)) + 1;
}

struct IsoWeek {
    int year;
    int week;
};

IsoWeek isoWeek(std::int64_t isc) {
    // The week belongs to the year of its Thursday.
    const std::int64_t thursday = isc - isoWeekday(isc) + 4;
    const Civil t = civilFromDays(thursday);
    // Days 1 to 7 of the Thursday's year are week 1, days 8 to 14 are week 2, and so on.
    return IsoWeek{t.year, (dayOfYear(t) - 1) / 7 + 1};
}

// Spanish names: the tablets and the ERP show Spanish. Windows-1252 bytes.
const char* const kDayLong[] = {"Lunes",
                                "Martes",
                                "Mi\xE9rcoles",
                                "Jueves",
                                "Viernes",
                                "S\xE1"
                                "bado",
                                "Domingo"};
const char* const kDayShort[] = {"Lun",
                                 "Mar",
                                 "Mi\xE9",
                                 "Jue",
                                 "Vie",
                                 "S\xE1"
                                 "b",
                                 "Dom"};
const char* const kMonthLong[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                  "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
const char* const kMonthShort[] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};

char* name(const char* value) {
    // 16 bytes hold the longest month name, ten letters, with its NUL.
    static thread_local char out[16];
    return put(out, sizeof out, value, std::strlen(value));
}

}  // namespace

extern "C" {

ISC_TIMESTAMP* AddMonth(const ISC_TIMESTAMP* date, const ISC_LONG* months) {
    // The time of day is kept; only the date moves.
    return dateResult(addMonths(day(date), integer(months)), timestamp(date).timestamp_time);
}

ISC_TIMESTAMP* AddYear(const ISC_TIMESTAMP* date, const ISC_LONG* years) {
    // A year is 12 months here, so a leap day moves to 28 February in a common year.
    return dateResult(addMonths(day(date), integer(years) * 12), timestamp(date).timestamp_time);
}

ISC_LONG AgeInDays(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to) {
    return clampToLong(ageInDays(from, to));
}

ISC_LONG AgeInDaysThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                            const ISC_LONG* useMinimum, const ISC_LONG* maximum, const ISC_LONG* useMaximum) {
    return threshold(ageInDays(from, to), minimum, useMinimum, maximum, useMaximum);
}

ISC_LONG AgeInMonths(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to) {
    return clampToLong(ageInMonths(clampDate(day(from)), clampDate(day(to))));
}

ISC_LONG AgeInMonthsThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                              const ISC_LONG* useMinimum, const ISC_LONG* maximum, const ISC_LONG* useMaximum) {
    return threshold(ageInMonths(clampDate(day(from)), clampDate(day(to))), minimum, useMinimum, maximum, useMaximum);
}

// Whole weeks, truncated toward zero like the day count they come from.
ISC_LONG AgeInWeeks(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to) {
    // Division truncates, so -10 days give -1 week, not -2.
    return clampToLong(ageInDays(from, to) / 7);
}

ISC_LONG AgeInWeeksThreshold(const ISC_TIMESTAMP* from, const ISC_TIMESTAMP* to, const ISC_LONG* minimum,
                             const ISC_LONG* useMinimum, const ISC_LONG* maximum, const ISC_LONG* useMaximum) {
    return threshold(ageInDays(from, to) / 7, minimum, useMinimum, maximum, useMaximum);
}

char* CDOWLong(const ISC_TIMESTAMP* date) {
    // Monday is 1, so the Monday-first tables are indexed at weekday - 1; the raw day number is
    // used and isoWeekday handles negatives.
    return name(kDayLong[isoWeekday(day(date)) - 1]);
}

char* CDOWShort(const ISC_TIMESTAMP* date) {
    return name(kDayShort[isoWeekday(day(date)) - 1]);
}

char* CMonthLong(const ISC_TIMESTAMP* date) {
    return name(kMonthLong[civil(date).month - 1]);
}

char* CMonthShort(const ISC_TIMESTAMP* date) {
    return name(kMonthShort[civil(date).month - 1]);
}

ISC_LONG DayOfMonth(const ISC_TIMESTAMP* date) {
    return civil(date).day;
}

// Sunday = 1 .. Saturday = 7, as Delphi's DayOfWeek counts.
ISC_LONG DayOfWeek(const ISC_TIMESTAMP* date) {
    // Sunday, ISO 7, becomes 1; Monday, ISO 1, becomes 2.
    return isoWeekday(day(date)) % 7 + 1;
}

ISC_LONG DayOfYear(const ISC_TIMESTAMP* date) {
    return dayOfYear(civil(date));
}

ISC_TIMESTAMP* MaxDate(const ISC_TIMESTAMP* a, const ISC_TIMESTAMP* b) {
    const ISC_TIMESTAMP x = timestamp(a), y = timestamp(b);
    // On equal timestamps the first argument is returned.
    const bool first = x.timestamp_date > y.timestamp_date ||
                       (x.timestamp_date == y.timestamp_date && x.timestamp_time >= y.timestamp_time);
    const ISC_TIMESTAMP& r = first ? x : y;
    // dateResult clamps the date, so an out-of-range input returns the nearest valid day.
    return dateResult(r.timestamp_date, r.timestamp_time);
}

ISC_TIMESTAMP* MinDate(const ISC_TIMESTAMP* a, const ISC_TIMESTAMP* b) {
    const ISC_TIMESTAMP x = timestamp(a), y = timestamp(b);
    const bool first = x.timestamp_date < y.timestamp_date ||
                       (x.timestamp_date == y.timestamp_date && x.timestamp_time <= y.timestamp_time);
    const ISC_TIMESTAMP& r = first ? x : y;
    return dateResult(r.timestamp_date, r.timestamp_time);
}

ISC_LONG Month(const ISC_TIMESTAMP* date) {
    return civil(date).month;
}

ISC_LONG Quarter(const ISC_TIMESTAMP* date) {
    return (civil(date).month - 1) / 3 + 1;
}

// The time of day on the zero date (17 Nov 1858).
ISC_TIMESTAMP* StripDate(const ISC_TIMESTAMP* date) {
    return dateResult(0, timestamp(date).timestamp_time);
}

ISC_TIMESTAMP* StripTime(const ISC_TIMESTAMP* date) {
    // The date is clamped by dateResult but otherwise kept.
    return dateResult(day(date), 0);
}

// ISO 8601 week (weeks start on Monday; week 1 holds the year's first Thursday).
ISC_LONG WeekOfYear(const ISC_TIMESTAMP* date) {
    return isoWeek(clampDate(day(date))).week;
}

// "2024-W09": the ISO week with its week-numbering year, sortable as text.
char* WOY(const ISC_TIMESTAMP* date) {
    static thread_local char out[kShortText + 1];
    const IsoWeek w = isoWeek(clampDate(day(date)));
    // Zero padding keeps four year digits even before year 1000, and week 9 prints as W09.
    std::snprintf(out, sizeof out, "%04d-W%02d", w.year, w.week);
    return out;
}

ISC_LONG Year(const ISC_TIMESTAMP* date) {
    return civil(date).year;
}

// The ISO week-numbering year: 1 Jan 2021 is in week 53 of 2020.
ISC_LONG YearOfYear(const ISC_TIMESTAMP* date) {
    return isoWeek(clampDate(day(date))).year;
}

}  // extern "C"
