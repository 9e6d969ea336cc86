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

// A reload that outlasts the interval finds its next time of day passed: the next day.
TEST_F(ReloadAlarmTest, AReloadLongerThanTheIntervalWaitsForTheNextDay) {
    requests::ReloadAlarm alarm = requests::nextReloadAlarm({.hour = 1, .on = true}, 3);
    EXPECT_EQ(alarm.hour, 4);
    EXPECT_EQ(requests::nextFiring(alarm, at(15, 5, 10)), at(16, 4, 0));
    EXPECT_EQ(requests::nextFiring({.hour = 4, .on = false}, at(15, 1, 0)), -1);
}

}  // namespace
