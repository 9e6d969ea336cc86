// The reload alarm's arithmetic, in a fixed time zone.

#include <gtest/gtest.h>

#include <ctime>

#include "TestFiles.h"
#include "requests/ReloadAlarm.h"

using namespace v5;

namespace {

class ReloadAlarmTest : public ::testing::Test {
protected:
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
    test::ScopedEnv tz{"TZ", std::string("UTC")};

    static std::time_t at(int day, int hour, int minute, int second = 0) {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return ::timegm(&t);
    }
};

TEST_F(ReloadAlarmTest, ArmsFromTheHourOfLoadingAndMovesOnByTheInterval) {
    struct Case {
        std::time_t loaded;
        int every;
        std::time_t first, second;  // the first two reloads, each run taking a minute
    };
    const Case cases[] = {
        {at(15, 22, 40), 3, at(16, 1, 0), at(16, 4, 0)},
        {at(15, 10, 40), 1, at(15, 11, 0), at(15, 12, 0)},
        // Interval 0: once a day at the start of the hour of loading...
        {at(15, 10, 40), 0, at(16, 10, 0), at(17, 10, 0)},
        // ... or at once when loaded within that hour's first minute.
        {at(15, 10, 0, 30), 0, at(15, 10, 0, 30), at(16, 10, 0)},
        {at(15, 23, 5), 24, at(16, 23, 0), at(17, 23, 0)},
    };
    for (const auto& c : cases) {
        std::tm local{};
        ::localtime_r(&c.loaded, &local);
        requests::ReloadAlarm alarm = requests::armReloadAlarm(local.tm_hour, c.every);
        EXPECT_EQ(requests::nextFiring(alarm, c.loaded), c.first) << c.loaded << " every " << c.every;
        alarm = requests::nextReloadAlarm(alarm, c.every);
        EXPECT_EQ(requests::nextFiring(alarm, c.first + 60), c.second) << c.loaded << " every " << c.every;
    }
}

// After a reload the alarm moves on along its grid of hours to the first time still ahead:
// a reload that outlasts the interval skips what it overran instead of waiting a day.
TEST_F(ReloadAlarmTest, AfterAReloadTheNextTimeOnTheGridStillAhead) {
    struct Case {
        int hour;             // the alarm that fired
        std::time_t firedAt;  // when it was due
        int every;
        std::time_t ended;  // when the reload ended
        int nextHour;
        std::time_t nextAt;
    };
    const Case cases[] = {
        {1, at(15, 1, 0), 3, at(15, 1, 40), 4, at(15, 4, 0)},          // a short reload
        {1, at(15, 1, 0), 3, at(15, 5, 10), 7, at(15, 7, 0)},          // outlasted one interval
        {1, at(15, 1, 0), 3, at(15, 10, 5), 13, at(15, 13, 0)},        // outlasted three
        {1, at(15, 1, 0), 3, at(15, 4, 0, 20), 4, at(15, 4, 0)},       // ended within the next firing's minute
        {22, at(15, 22, 0), 3, at(16, 2, 30), 4, at(16, 4, 0)},        // across midnight
        {20, at(15, 20, 0), 5, at(16, 2, 0), 6, at(16, 6, 0)},         // an interval that does not divide a day
        {10, at(15, 10, 0), 0, at(15, 10, 20), 10, at(16, 10, 0)},     // interval 0: daily
        {10, at(15, 10, 0), 0, at(16, 11, 0), 10, at(17, 10, 0)},      // ... even when it ran past a day
        {10, at(15, 10, 0, 30), 1, at(15, 10, 1), 11, at(15, 11, 0)},  // armed within the minute
    };
    for (const auto& c : cases) {
        const auto next = requests::nextReloadAfter({.hour = c.hour, .on = true}, c.firedAt, c.every, c.ended);
        EXPECT_EQ(next.alarm.hour, c.nextHour) << c.hour << " every " << c.every << " ended " << c.ended;
        EXPECT_TRUE(next.alarm.on);
        EXPECT_EQ(next.at, c.nextAt) << c.hour << " every " << c.every << " ended " << c.ended;
    }
    EXPECT_EQ(requests::nextFiring({.hour = 4, .on = false}, at(15, 1, 0)), -1);
}

}  // namespace
