#pragma once
// The periodic reload's alarm: a time of day on the full hour. Armed from the current hour
// when the agent list is loaded, moved on by the interval after each reload, and firing at
// the next moment the clock shows that hour and minute 0 (today if that is still ahead or
// now, else tomorrow). A reload that outlasts the interval moves the alarm on along the same
// grid of hours to the first one still ahead, so the reloads keep their interval. The
// scheduler (Scheduler.h) asks it when to run the next reload.

#include <ctime>

namespace v5::requests {

struct ReloadAlarm {
    int hour = 0;     // 0 to 23, minute and second 0
    bool on = false;  // off: no reload until the agent list is loaded again
};

// When the agent list is loaded: the current hour plus the interval, modulo 24.
ReloadAlarm armReloadAlarm(int currentHour, int everyHours);
// After a reload: the alarm's own hour plus the interval, modulo 24.
ReloadAlarm nextReloadAlarm(const ReloadAlarm& fired, int everyHours);
// After a reload due at `firedAt` that ended at `now`: the alarm moved on by the interval
// until its firing lies ahead (or within its minute), and when that is.
struct NextReload {
    ReloadAlarm alarm;
    std::time_t at = -1;
};
NextReload nextReloadAfter(const ReloadAlarm& fired, std::time_t firedAt, int everyHours, std::time_t now);
// The next local time at or after `now` whose clock reads hour:00 (within that minute
// counts as now). Nothing (-1) for an alarm that is off.
std::time_t nextFiring(const ReloadAlarm& alarm, std::time_t now);

}  // namespace v5::requests
