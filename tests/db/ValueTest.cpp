/*
 * Checks Timestamp parsing, printing and modified Julian day conversion, and Value's conversions
 * between text, numbers and timestamps.
 */
#include <gtest/gtest.h>

#include "db/Value.h"

using v5::db::Timestamp;
using v5::db::Value;

TEST(Timestamp, ParseAndPrint) {
    struct Case {
        const char* text;
        bool ok;
        const char* printed;
    } cases[] = {
        {"2024-02-29", true, "2024-02-29 00:00:00"},
        {"2024-02-29 13:45", true, "2024-02-29 13:45:00"},
        {"2024-02-29T13:45:10.5", true, "2024-02-29 13:45:10.5000"},
        {"2023-02-29", false, ""},
        {"2024-13-01", false, ""},
        {"2024-01-01 24:00", false, ""},
        {"yesterday", false, ""},
    };
    // Hour 24 and 29 February of a non-leap year are both rejected. When printed, a missing time
    // becomes 00:00:00 and a fraction gets four digits.
    for (const auto& c : cases) {
        Timestamp t;
        ASSERT_EQ(Timestamp::parse(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.toString(), c.printed);
        }
    }
}

TEST(Timestamp, ModifiedJulianDays) {
    EXPECT_EQ((Timestamp{1858, 11, 17}).modifiedJulianDay(), 0);
    EXPECT_EQ((Timestamp{2000, 1, 1}).modifiedJulianDay(), 51544);
    // The round trip also covers negative day numbers before day 0.
    for (long d : {-1000L, 0L, 51544L, 60000L, 2973483L})
        EXPECT_EQ(Timestamp::fromModifiedJulianDay(d).modifiedJulianDay(), d);
}

TEST(Value, Conversions) {
    EXPECT_EQ(Value(" 42 ").asInt(), 42);
    EXPECT_EQ(Value("2.5").asDouble(), 2.5);
    // 2.6 gives 3, so the conversion rounds instead of truncating.
    EXPECT_EQ(Value(2.6).asInt(), 3);
    EXPECT_EQ(Value().asText(), "");
    EXPECT_THROW(Value("x").asDouble(), std::invalid_argument);
    EXPECT_EQ(Value("2024-01-02").asTimestamp(), (Timestamp{2024, 1, 2}));
}
