/*
 * Table-driven checks of the numeric functions: each case passes pointers to its inputs and
 * compares the returned number or text with the expected one. Null pointers, NaN, infinities and
 * values too large for the result are checked to come back as zeros or empty text instead of
 * failing.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// 1.005, 0.285 and 1.2345 are held in binary just below their typed value (1.005 is
// 1.00499999...), so scaling by 100 and rounding would give 1.00; these cases expect the typed
// decimals to win. Negative decimals round to tens and hundreds, half away from zero: 1250 at -2
// gives 1300.
TEST(UdfNumbers, RedondearRoundsHalfAwayFromZeroOnTheTypedDecimals) {
    struct Case {
        double value;
        ISC_LONG decimals;
        double expected;
    };
    const Case cases[] = {
        {2.5, 0, 3.0},       {-2.5, 0, -3.0},        {2.4999, 0, 2.0},     {1.005, 2, 1.01},     {-1.005, 2, -1.01},
        {1.2345, 3, 1.235},  {0.285, 2, 0.29},       {1234.5, -2, 1200.0}, {1250.0, -2, 1300.0}, {0.004, 2, 0.0},
        {-0.005, 2, -0.01},  {123.456, 20, 123.456}, {0.0, 2, 0.0},        {1e20, 2, 1e20},      {5e-324, 2, 0.0},
        {7.0, INT_MIN, 0.0}, {7.25, INT_MAX, 7.25},
    };
    // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, so results must
    // agree to about 15 significant digits, not bit for bit.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Redondear(&c.value, &c.decimals), c.expected) << c.value << " @" << c.decimals;
    // A NaN value comes back as 0.0 instead of NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ISC_LONG two = 2;
    EXPECT_EQ(Redondear(&nan, &two), 0.0);
}

TEST(UdfNumbers, RoundFloatGoesToTheNearestMultiple) {
    struct Case {
        double value, multiple, expected;
    };
    // A zero multiple returns the value unchanged, and a negative multiple acts as its magnitude.
    // 1e300 / 1e-300 overflows, so that case expects the value back. Worked: 2.6 / 0.25 is 10.4,
    // which rounds to 10, giving 2.5.
    const Case cases[] = {
        {1.23, 0.05, 1.25}, {1.22, 0.05, 1.2},  {7, 5, 5},       {7.5, 5, 10},           {-7.5, 5, -10},
        {3, 0, 3},          {1.234, -0.1, 1.2}, {0.3, 0.1, 0.3}, {1e300, 1e-300, 1e300}, {2.6, 0.25, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundFloat(&c.value, &c.multiple), c.expected) << c.value << " to " << c.multiple;
    // 0.3 / 0.1 is 2.9999999999999996 in doubles; it rounds to 3, and 3 * 0.1 is
    // 0.30000000000000004. EXPECT_DOUBLE_EQ would accept that, so only the exact comparison below
    // pins the result.
    const double value = 0.3, tenth = 0.1;
    EXPECT_EQ(RoundFloat(&value, &tenth), 0.3);  // exactly, not 0.30000000000000004
}

TEST(UdfNumbers, TruncateStaysWithinInteger) {
    struct Case {
        double value;
        ISC_LONG expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {2147483646.9, 2147483646},
        {1e12, INT_MAX},
        {-1e12, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // Truncation goes toward zero and clamps to the ISC_LONG range, so 1e12 gives INT_MAX. NaN
    // gives 0.
    for (const Case& c : cases) EXPECT_EQ(Truncate(&c.value), c.expected) << c.value;
}

TEST(UdfNumbers, ModuloAndDivisibilityNeverTrap) {
    struct Case {
        ISC_LONG value, divisor, modulo, divisible;
    };
    // Signs follow C++ %, taken from the value: -7 mod 3 is -1 and 7 mod -3 is 1. INT_MIN % -1
    // overflows in C++, so those cases check that 0 and "divisible" come back. A zero divisor
    // gives 0 and "not divisible".
    const Case cases[] = {
        {7, 3, 1, 0}, {-7, 3, -1, 0},      {7, -3, 1, 0},
        {9, 3, 0, 1}, {0, 5, 0, 1},        {7, 0, 0, 0},
        {0, 0, 0, 0}, {INT_MIN, -1, 0, 1}, {INT_MIN, INT_MIN, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Modulo(&c.value, &c.divisor), c.modulo) << c.value << " mod " << c.divisor;
        EXPECT_EQ(IsDivisibleBy(&c.value, &c.divisor), c.divisible) << c.value << " / " << c.divisor;
    }
}

TEST(UdfNumbers, DollarValGroupsThousandsAndRoundsCents) {
    struct Case {
        double value;
        const char* expected;
    };
    // 999.995 carries into a new thousands group. -0.001 rounds to zero and prints without a minus
    // sign. 1e300 gives empty text, while infinity gives $0.00.
    const Case cases[] = {
        {1234.565, "$1,234.57"},
        {-0.5, "-$0.50"},
        {0.0, "$0.00"},
        {1e6, "$1,000,000.00"},
        {999.995, "$1,000.00"},
        {-0.001, "$0.00"},
        {100, "$100.00"},
        {-123456.7, "-$123,456.70"},
        {1e300, ""},
        {std::numeric_limits<double>::infinity(), "$0.00"},
    };
    // str() turns a null result into "(null)", so a null return fails every case here.
    for (const Case& c : cases) EXPECT_EQ(str(DollarVal(&c.value)), c.expected) << c.value;
}

TEST(UdfNumbers, FixedPointPrintsExactlyTheDecimalsAsked) {
    struct Case {
        double value;
        ISC_LONG decimals;
        const char* expected;
    };
    // Negative decimals act as 0, and 40 is cut to 15 places. Numbers with too many integer digits
    // (1e300, 1e260) give empty text. -0.001 prints unsigned, as in DollarVal.
    const Case cases[] = {
        {2.5, 0, "3"},       {3.14159, 2, "3.14"}, {-1.005, 2, "-1.01"}, {1, -3, "1"},   {1, 40, "1.000000000000000"},
        {-0.001, 2, "0.00"}, {12.5, 1, "12.5"},    {1e300, 2, ""},       {1e260, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(FixedPoint(&c.value, &c.decimals)), c.expected) << c.value << " @" << c.decimals;
}

// Null arguments give 0, 0.0 or $0.00.
TEST(UdfNumbers, DoubleAbsAndNullArguments) {
    const double minus = -3.5;
    EXPECT_EQ(DoubleAbs(&minus), 3.5);
    EXPECT_EQ(DoubleAbs(nullptr), 0.0);
    EXPECT_EQ(Redondear(nullptr, nullptr), 0.0);
    EXPECT_EQ(Modulo(nullptr, nullptr), 0);
    EXPECT_EQ(str(DollarVal(nullptr)), "$0.00");
}

}  // namespace
