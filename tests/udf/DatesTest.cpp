/*
 * Checks the date functions of the UDF library against fixed timestamps, built with ts and
 * compared as text through show or str. Each table of cases runs through a single loop, with the
 * input date and amount added to the failure message. The expectations pin down clamping to years
 * 1 through 9999, the calendar rules for short months and leap days, ISO week years, and Spanish
 * names. A null pointer or a zero timestamp is expected to behave as 1858-11-17.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Holds one date, a shift amount and the expected result as text.
struct ShiftCase {
    ISC_TIMESTAMP date;
    ISC_LONG amount;
    const char* expected;
};

// Day 31 shifted into a shorter month takes that month's last day: 2024-01-31 + 1 is 2024-02-29,
// and 2023-01-31 + 1 is 2023-02-28. The time of day is kept. Shifts beyond 9999-12-31 or before
// 0001-01-01, INT_MAX and INT_MIN included, stop at those limits.
TEST(UdfDates, AddMonthClampsToTheEndOfTheMonthAndKeepsTheTime) {
    const ShiftCase cases[] = {
        {ts(2024, 1, 31, 13, 45, 10), 1, "2024-02-29 13:45:10"},
        {ts(2023, 1, 31), 1, "2023-02-28 00:00:00"},
        {ts(2024, 3, 31), -1, "2024-02-29 00:00:00"},
        {ts(2024, 12, 15), 1, "2025-01-15 00:00:00"},
        {ts(2024, 1, 15), -13, "2022-12-15 00:00:00"},
        {ts(2024, 5, 31), 0, "2024-05-31 00:00:00"},
        {ts(2024, 8, 31), 1, "2024-09-30 00:00:00"},
        {ts(9999, 12, 15), 1, "9999-12-31 00:00:00"},
        {ts(1, 1, 15), -1, "0001-01-01 00:00:00"},
        {ts(2024, 1, 1), INT_MAX, "9999-12-31 00:00:00"},
        {ts(2024, 1, 1), INT_MIN, "0001-01-01 00:00:00"},
    };
    for (const ShiftCase& c : cases)
        EXPECT_EQ(show(AddMonth(&c.date, &c.amount)), c.expected) << show(c.date) << " + " << c.amount;
}

// Feb 29 moved to a non-leap year becomes Feb 28, while a shift of 4 years to 2028 keeps Feb 29.
TEST(UdfDates, AddYearMovesLeapDayToTheEndOfFebruary) {
    const ShiftCase cases[] = {
        {ts(2024, 2, 29, 8, 0, 0), 1, "2025-02-28 08:00:00"}, {ts(2024, 2, 29), 4, "2028-02-29 00:00:00"},
        {ts(2024, 2, 29), -1, "2023-02-28 00:00:00"},         {ts(2023, 6, 30), -23, "2000-06-30 00:00:00"},
        {ts(2024, 6, 1), INT_MAX, "9999-12-31 00:00:00"},
    };
    for (const ShiftCase& c : cases)
        EXPECT_EQ(show(AddYear(&c.date, &c.amount)), c.expected) << show(c.date) << " + " << c.amount;
}

struct AgeCase {
    ISC_TIMESTAMP from;
    ISC_TIMESTAMP to;
    ISC_LONG days;
    ISC_LONG weeks;
    ISC_LONG months;
};

// Days count calendar dates, not 24-hour spans, so 23:59 to 00:01 on the next day is 1. Weeks are
// days divided by 7 and cut toward zero, so −59 days is −8 weeks. A month counts only once its day
// of the month is reached, with the last day of a short month counting as reached: 2024-01-31 to
// 2024-02-29 is 1 month, but to 02-28 it is 0. Likewise 2000-02-29 to 2024-02-28 gives 288 − 1 =
// 287 months.
TEST(UdfDates, AgesCountWholeDaysWeeksAndMonths) {
    const AgeCase cases[] = {
        {ts(2024, 2, 28), ts(2024, 3, 1), 2, 0, 0},      {ts(2023, 2, 28), ts(2023, 3, 1), 1, 0, 0},
        {ts(2024, 3, 1), ts(2024, 2, 28), -2, 0, 0},     {ts(2024, 3, 1, 23, 59, 0), ts(2024, 3, 2, 0, 1, 0), 1, 0, 0},
        {ts(2024, 1, 31), ts(2024, 2, 29), 29, 4, 1},    {ts(2024, 1, 31), ts(2024, 2, 28), 28, 4, 0},
        {ts(2024, 1, 15), ts(2025, 1, 14), 365, 52, 11}, {ts(2024, 1, 15), ts(2025, 1, 15), 366, 52, 12},
        {ts(2024, 3, 15), ts(2024, 1, 16), -59, -8, -1}, {ts(2024, 1, 1), ts(2024, 1, 14), 13, 1, 0},
        {ts(2024, 1, 14), ts(2024, 1, 1), -13, -1, 0},   {ts(2000, 2, 29), ts(2024, 2, 28), 8765, 1252, 287},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(show(c.from) + " -> " + show(c.to));
        EXPECT_EQ(AgeInDays(&c.from, &c.to), c.days);
        EXPECT_EQ(AgeInWeeks(&c.from, &c.to), c.weeks);
        EXPECT_EQ(AgeInMonths(&c.from, &c.to), c.months);
    }
}

// A minimum that is switched on raises a smaller age to it, and a maximum that is switched on
// lowers a larger one. A limit whose flag is 0 is ignored, so {100, 0, 0, 0} gives the plain 60
// days.
TEST(UdfDates, ThresholdsApplyOnlyTheLimitsThatAreSwitchedOn) {
    struct Case {
        ISC_LONG minimum, useMinimum, maximum, useMaximum, expected;
    };
    // 2024-01-01 -> 2024-03-01: 60 days, 8 weeks, 2 months.
    const ISC_TIMESTAMP from = ts(2024, 1, 1), to = ts(2024, 3, 1);
    const Case dayCases[] = {
        {100, 1, 0, 0, 100}, {100, 0, 0, 0, 60}, {0, 0, 30, 1, 30}, {0, 0, 30, 0, 60}, {10, 1, 90, 1, 60},
    };
    for (const Case& c : dayCases)
        EXPECT_EQ(AgeInDaysThreshold(&from, &to, &c.minimum, &c.useMinimum, &c.maximum, &c.useMaximum), c.expected);
    const Case weekCases[] = {{10, 1, 0, 0, 10}, {0, 0, 3, 1, 3}, {0, 0, 0, 0, 8}};
    for (const Case& c : weekCases)
        EXPECT_EQ(AgeInWeeksThreshold(&from, &to, &c.minimum, &c.useMinimum, &c.maximum, &c.useMaximum), c.expected);
    const Case monthCases[] = {{3, 1, 0, 0, 3}, {0, 0, 1, 1, 1}, {0, 0, 0, 0, 2}};
    for (const Case& c : monthCases)
        EXPECT_EQ(AgeInMonthsThreshold(&from, &to, &c.minimum, &c.useMinimum, &c.maximum, &c.useMaximum), c.expected);
}

// Expected values for one date; day of week counts Sunday as 1 and Saturday as 7.
struct FieldCase {
    ISC_TIMESTAMP date;
    ISC_LONG year, month, day, quarter, dayOfYear, dayOfWeek;
    const char* dayLong;
    const char* dayShort;
    const char* monthLong;
    const char* monthShort;
};

// 2024-02-29 is a Thursday, so DayOfWeek gives 5, and its day of year is 31 + 29 = 60. The zero
// timestamp falls on 1858-11-17, a Wednesday, which is day 321 of its year, in quarter 4.
TEST(UdfDates, CalendarFieldsAndSpanishNames) {
    // A name with an escaped byte is split into two literals wherever the next letter is a hex
    // digit, because "\xE1b" would be read as one longer escape. Adjacent literals are joined at
    // compile time.
    const FieldCase cases[] = {
        {ts(2024, 2, 29, 13, 45, 10), 2024, 2, 29, 1, 60, 5, "Jueves", "Jue", "Febrero", "Feb"},
        {ts(2024, 3, 3), 2024, 3, 3, 1, 63, 1, "Domingo", "Dom", "Marzo", "Mar"},
        {ts(2024, 3, 2), 2024, 3, 2, 1, 62, 7,
         "S\xE1"
         "bado",
         "S\xE1"
         "b",
         "Marzo", "Mar"},
        {ts(2023, 9, 27), 2023, 9, 27, 3, 270, 4, "Mi\xE9rcoles", "Mi\xE9", "Septiembre", "Sep"},
        {ts(2024, 12, 31), 2024, 12, 31, 4, 366, 3, "Martes", "Mar", "Diciembre", "Dic"},
        {ts(2023, 12, 31), 2023, 12, 31, 4, 365, 1, "Domingo", "Dom", "Diciembre", "Dic"},
        {ts(2024, 7, 1), 2024, 7, 1, 3, 183, 2, "Lunes", "Lun", "Julio", "Jul"},
        // A NULL date reaches the library as the zero timestamp.
        {ISC_TIMESTAMP{0, 0}, 1858, 11, 17, 4, 321, 4, "Mi\xE9rcoles", "Mi\xE9", "Noviembre", "Nov"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(show(c.date));
        EXPECT_EQ(Year(&c.date), c.year);
        EXPECT_EQ(Month(&c.date), c.month);
        EXPECT_EQ(DayOfMonth(&c.date), c.day);
        EXPECT_EQ(Quarter(&c.date), c.quarter);
        EXPECT_EQ(DayOfYear(&c.date), c.dayOfYear);
        EXPECT_EQ(DayOfWeek(&c.date), c.dayOfWeek);
        EXPECT_EQ(str(CDOWLong(&c.date)), c.dayLong);
        EXPECT_EQ(str(CDOWShort(&c.date)), c.dayShort);
        EXPECT_EQ(str(CMonthLong(&c.date)), c.monthLong);
        EXPECT_EQ(str(CMonthShort(&c.date)), c.monthShort);
    }
}

// Uses one date per month, on day i+1, so every month name and the weekday names of those dates
// are checked against limits of 10 and 4 bytes.
TEST(UdfDates, NamesFitTheirDeclaredResults) {
    for (int i = 0; i < 12; ++i) {
        const ISC_TIMESTAMP date = ts(2024, i + 1, i + 1);
        EXPECT_LE(str(CMonthLong(&date)).size(), 10u);
        EXPECT_LE(str(CMonthShort(&date)).size(), 4u);
        EXPECT_LE(str(CDOWLong(&date)).size(), 10u);
        EXPECT_LE(str(CDOWShort(&date)).size(), 4u);
    }
}

// An ISO week belongs to the year that holds its Thursday. 2021-01-01 is a Friday, so it falls in
// 2020-W53, and Monday 2024-12-30 starts 2025-W01. WOY joins YearOfYear and WeekOfYear as
// YYYY-Www, with the week in two digits.
TEST(UdfDates, IsoWeeksBelongToTheYearOfTheirThursday) {
    struct Case {
        ISC_TIMESTAMP date;
        ISC_LONG week, year;
        const char* text;
    };
    const Case cases[] = {
        {ts(2021, 1, 1), 53, 2020, "2020-W53"},   {ts(2021, 1, 4), 1, 2021, "2021-W01"},
        {ts(2024, 12, 30), 1, 2025, "2025-W01"},  {ts(2024, 2, 29), 9, 2024, "2024-W09"},
        {ts(2026, 12, 31), 53, 2026, "2026-W53"}, {ts(2023, 1, 1), 52, 2022, "2022-W52"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.date));
        EXPECT_EQ(WeekOfYear(&c.date), c.week);
        EXPECT_EQ(YearOfYear(&c.date), c.year);
        EXPECT_EQ(str(WOY(&c.date)), c.text);
    }
}

TEST(UdfDates, StripKeepsOnlyTheDateOrTheTime) {
    const ISC_TIMESTAMP date = ts(2024, 2, 29, 13, 45, 10);
    EXPECT_EQ(show(StripTime(&date)), "2024-02-29 00:00:00");
    EXPECT_EQ(show(StripDate(&date)), "1858-11-17 13:45:10");
    ISC_TIMESTAMP fraction = date;
    fraction.timestamp_time += 5;  // half a millisecond survives StripDate
    // The raw time field is compared here, because a text form that stops at whole seconds would
    // not show the extra 5 units.
    EXPECT_EQ(StripDate(&fraction)->timestamp_time, fraction.timestamp_time);
}

// Both argument orders give the same answer, a tie on the date is settled by the time, and equal
// inputs return that same value.
TEST(UdfDates, MaxAndMinCompareDateAndTime) {
    const ISC_TIMESTAMP morning = ts(2024, 2, 29, 8, 0, 0), evening = ts(2024, 2, 29, 20, 0, 0),
                        earlier = ts(2023, 12, 31, 23, 59, 59);
    EXPECT_EQ(show(MaxDate(&morning, &evening)), "2024-02-29 20:00:00");
    EXPECT_EQ(show(MaxDate(&evening, &morning)), "2024-02-29 20:00:00");
    EXPECT_EQ(show(MinDate(&morning, &evening)), "2024-02-29 08:00:00");
    EXPECT_EQ(show(MinDate(&morning, &earlier)), "2023-12-31 23:59:59");
    EXPECT_EQ(show(MaxDate(&earlier, &earlier)), "2023-12-31 23:59:59");
}

// On null, AddMonth starts from 1858-11-17 and gives 1858-12-17, and WeekOfYear of that date is
// 46.
TEST(UdfDates, NullPointersGiveTheZeroDateInsteadOfCrashing) {
    const ISC_LONG one = 1;
    EXPECT_EQ(show(AddMonth(nullptr, &one)), "1858-12-17 00:00:00");
    EXPECT_EQ(show(StripTime(nullptr)), "1858-11-17 00:00:00");
    EXPECT_EQ(AgeInDays(nullptr, nullptr), 0);
    EXPECT_EQ(Year(nullptr), 1858);
    EXPECT_EQ(str(CDOWLong(nullptr)), "Mi\xE9rcoles");
    EXPECT_EQ(WeekOfYear(nullptr), 46);
}

// Day numbers far outside the calendar give year 9999 or year 1, and AddMonth by 0 from INT_MAX
// returns 9999-12-31 00:00:00.
TEST(UdfDates, OutOfRangeDatesAreClampedNotOverrun) {
    const ISC_TIMESTAMP wild{INT_MAX, 0}, negative{INT_MIN, 0};
    EXPECT_EQ(Year(&wild), 9999);
    EXPECT_EQ(Year(&negative), 1);
    EXPECT_EQ(str(WOY(&wild)), "9999-W52");
    const ISC_LONG zero = 0;
    EXPECT_EQ(show(AddMonth(&wild, &zero)), "9999-12-31 00:00:00");
}

}  // namespace
