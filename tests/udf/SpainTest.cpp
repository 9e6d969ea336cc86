/*
 * Checks the Spain-specific functions: the next fixed payment day, adding business days, and
 * finding an autonomous community from a province name, a province number or a postal code. Dates
 * are built with ts() and compared as text through show(), so a failing case prints readable
 * timestamps.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The cases fix these rules. A matching day returns the same date, and the order of d1 to d3 does
// not matter. The time of day is kept. A day past the month's end falls on its last day, so 31 in
// February 2024 gives the 29th. From 2024-01-31 with day 30, January's 30th is already past, so
// February's clamped 29th is chosen. December rolls into January of the next year. With no valid
// day the date comes back unchanged, and the last representable day, 9999-12-31, caps the result.
TEST(UdfSpain, FechaDiaFijoFindsTheNextFixedPaymentDay) {
    struct Case {
        ISC_TIMESTAMP date;
        ISC_LONG d1, d2, d3;
        const char* expected;
    };
    const Case cases[] = {
        {ts(2024, 2, 10, 9, 30, 0), 5, 15, 25, "2024-02-15 09:30:00"},
        {ts(2024, 2, 15), 25, 15, 5, "2024-02-15 00:00:00"},
        {ts(2024, 2, 26), 5, 15, 25, "2024-03-05 00:00:00"},
        {ts(2024, 2, 10), 31, 0, 0, "2024-02-29 00:00:00"},
        {ts(2023, 2, 10), 30, 0, 0, "2023-02-28 00:00:00"},
        {ts(2024, 1, 31), 30, 0, 0, "2024-02-29 00:00:00"},
        {ts(2024, 12, 20), 10, 0, 0, "2025-01-10 00:00:00"},
        {ts(2024, 2, 10), 0, 0, 0, "2024-02-10 00:00:00"},
        {ts(2024, 2, 10), -5, 40, INT_MAX, "2024-02-10 00:00:00"},
        {ts(9999, 12, 20), 10, 0, 0, "9999-12-31 00:00:00"},
    };
    // Each failure message shows the input date and the three days.
    for (const Case& c : cases)
        EXPECT_EQ(show(FechaDiaFijo(&c.date, &c.d1, &c.d2, &c.d3)), c.expected)
            << show(c.date) << " " << c.d1 << "," << c.d2 << "," << c.d3;
}

// Business days are Monday to Friday; the time of day is carried over, as the first case keeps
// 12:00.
TEST(UdfSpain, SumarComercialCountsMondayToFriday) {
    struct Case {
        ISC_TIMESTAMP date;
        ISC_LONG days;
        const char* expected;
    };
    // 2024-03-01 is a Friday.
    const Case cases[] = {
        {ts(2024, 3, 1, 12, 0, 0), 1, "2024-03-04 12:00:00"}, {ts(2024, 3, 2), 1, "2024-03-04 00:00:00"},
        {ts(2024, 3, 3), 1, "2024-03-04 00:00:00"},           {ts(2024, 2, 28), 7, "2024-03-08 00:00:00"},
        {ts(2024, 3, 4), 5, "2024-03-11 00:00:00"},           {ts(2024, 3, 4), 4, "2024-03-08 00:00:00"},
        {ts(2024, 3, 4), -1, "2024-03-01 00:00:00"},          {ts(2024, 3, 3), -1, "2024-03-01 00:00:00"},
        {ts(2024, 3, 2), -1, "2024-03-01 00:00:00"},          {ts(2024, 3, 8), -5, "2024-03-01 00:00:00"},
        {ts(2024, 3, 6), -8, "2024-02-23 00:00:00"},          {ts(2024, 3, 2), 0, "2024-03-02 00:00:00"},
        {ts(2024, 3, 4), INT_MAX, "9999-12-31 00:00:00"},     {ts(2024, 3, 4), INT_MIN, "0001-01-01 00:00:00"},
    };
    // Worked: Wednesday 2024-02-28 plus 7 counts Thu 29, Fri 1, Mon 4, Tue 5, Wed 6, Thu 7 and
    // ends on Fri 8. A weekend start reaches Monday (or Friday, for negative counts) as its first
    // day. A count of 0 leaves even a Saturday unchanged. The extreme counts clamp to 0001-01-01
    // and 9999-12-31.
    for (const Case& c : cases)
        EXPECT_EQ(show(SumarComercial(&c.date, &c.days)), c.expected) << show(c.date) << " + " << c.days;
}

// Names match regardless of letter case, repeated blanks, the "Name (Article)" form and UTF-8
// bytes. One or two digits are read as a province number. Four or five digits are a postal code
// whose province is its first two digits once padded to five, so 8001 reads as 08001. Unknown
// names, prefixes 00 and 53, three-digit numbers and empty input give empty text.
TEST(UdfSpain, BuscarComunidadAutonomaByNameNumberOrPostalCode) {
    struct Case {
        const char* input;
        const char* community;
    };
    const Case cases[] = {
        {"Sevilla",
         "Andaluc\xED"
         "a"},
        {"C\xC1"
         "DIZ",
         "Andaluc\xED"
         "a"},
        {"c\xc3\xa1"
         "diz",
         "Andaluc\xED"
         "a"},  // UTF-8 typed by mistake
        {"28001", "Madrid"},
        {"8001",
         "Catalu\xF1"
         "a"},
        {"08",
         "Catalu\xF1"
         "a"},
        {"7", "Baleares"},
        {"Coru\xF1"
         "a (A)",
         "Galicia"},
        {"  la   coru\xF1"
         "a ",
         "Galicia"},
        {"Bizkaia",
         "Pa\xED"
         "s Vasco"},
        {"Illes Balears", "Baleares"},
        {"Castell\xF3", "Comunidad Valenciana"},
        {"Santa Cruz de Tenerife", "Canarias"},
        {"Le\xF3n", "Castilla y Le\xF3n"},
        {"Toledo", "Castilla-La Mancha"},
        {"logro\xF1o", "La Rioja"},
        {"52001", "Melilla"},
        {"Catalu\xF1"
         "a",
         "Catalu\xF1"
         "a"},
        {"", ""},
        {"00000", ""},
        {"53001", ""},
        {"123", ""},
        {"Narnia", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(str(BuscarComunidadAutonoma(c.input)), c.community) << c.input;
    EXPECT_EQ(str(BuscarComunidadAutonoma(nullptr)), "");
    // An input of 300 digits gives empty text.
    EXPECT_EQ(str(BuscarComunidadAutonoma(std::string(300, '9').c_str())), "");
}

// Only a lower bound is fixed, so any larger value passes.
TEST(UdfSpain, TopeIntervaloIsAnOpenUpperEnd) {
    EXPECT_GE(TopeIntervalo(), 999999999.0);
}

}  // namespace
