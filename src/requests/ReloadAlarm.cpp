/*
 * Computes the periodic reload alarm. Arming and advancing add the interval to an hour, modulo 24.
 * nextFiring turns an alarm into the next local hour:00 through mktime. nextReloadAfter chains the
 * two until the firing's minute is still ahead.
 */
#include "requests/ReloadAlarm.h"

namespace v5::requests {

namespace {

// Adding 24 before the second modulo keeps negative sums in 0..23, e.g. -5 gives 19.
int modulo24(long long h) { return static_cast<int>(((h % 24) + 24) % 24); }

}  // namespace

ReloadAlarm armReloadAlarm(int currentHour, int everyHours) {
    return {.hour = modulo24(static_cast<long long>(currentHour) + everyHours), .on = true};
}

ReloadAlarm nextReloadAlarm(const ReloadAlarm& fired, int everyHours) {
    return {.hour = modulo24(static_cast<long long>(fired.hour) + everyHours), .on = true};
}

NextReload nextReloadAfter(const ReloadAlarm& fired, std::time_t firedAt, int everyHours, std::time_t now) {
    NextReload next{fired, firedAt};
    do {
        next.alarm = nextReloadAlarm(next.alarm, everyHours);
        // Searching from 60 seconds after the previous firing skips its own minute, which
        // nextFiring would otherwise return as now.
        next.at = nextFiring(next.alarm, next.at + 60);
    } while (next.at + 60 <= now);  // its minute has passed while the reload ran
    return next;
}

std::time_t nextFiring(const ReloadAlarm& alarm, std::time_t now) {
    if (!alarm.on) return -1;
    std::tm local{};
    ::localtime_r(&now, &local);
    if (local.tm_hour == alarm.hour && local.tm_min == 0) return now;
    std::tm at = local;
    at.tm_hour = alarm.hour;
    at.tm_min = 0;
    at.tm_sec = 0;
    // Lets mktime decide daylight saving for that hour.
    at.tm_isdst = -1;
    std::time_t t = std::mktime(&at);
    if (t <= now) {
        at = local;
        // A day past month's end is normalised by mktime.
        at.tm_mday += 1;
        at.tm_hour = alarm.hour;
        at.tm_min = 0;
        at.tm_sec = 0;
        at.tm_isdst = -1;
        t = std::mktime(&at);
    }
    return t;
}

}  // namespace v5::requests
