#pragma once
// When the request service works: a poll every CONTROLPETICIONESCADAXSEGUNDOS seconds and
// the periodic reload at its alarm. Driven by whoever owns the time: the desktop window's
// timer calls tick() on the window thread, the headless service's loop sleeps until
// nextDue() and calls tick(). Nothing here blocks or starts threads.

#include <chrono>
#include <ctime>
#include <functional>

#include "requests/ReloadAlarm.h"
#include "requests/RequestService.h"

namespace v5::requests {

class Scheduler {
public:
    explicit Scheduler(RequestService& service) : service_(service) {}

    // After the agent list is loaded: the poll interval from the settings, the alarm armed
    // from the current hour, the first poll at once.
    void arm(std::time_t now);
    // Whatever is due at `now`: the reload first (it answers what was pending meanwhile at
    // the next poll), else a poll. The alarm is always moved on after a reload.
    enum class Ran { Nothing, Poll, Reload };
    Ran tick(std::time_t now);
    // The earliest time something is due.
    std::time_t nextDue() const;

    int pollSeconds() const { return pollSeconds_; }
    const ReloadAlarm& alarm() const { return alarm_; }
    std::time_t nextReload() const { return nextReload_; }
    void disarmAlarm() { alarm_.on = false, nextReload_ = -1; }
    const PollReport& lastPoll() const { return lastPoll_; }
    const ReloadReport& lastReload() const { return lastReload_; }

    // What runs after each poll (the iGes cycle), given the polling interval: the longest it
    // may hold the next poll up waiting for another program.
    void setAfterPoll(std::function<void(std::chrono::seconds)> afterPoll) { afterPoll_ = std::move(afterPoll); }
    void runAfterPoll() {
        if (afterPoll_) afterPoll_(std::chrono::seconds(pollSeconds_));
    }

private:
    RequestService& service_;
    int pollSeconds_ = 5;
    int everyHours_ = 1;
    ReloadAlarm alarm_;
    std::time_t nextPoll_ = 0;
    std::time_t nextReload_ = -1;
    PollReport lastPoll_;
    ReloadReport lastReload_;
    std::function<void(std::chrono::seconds)> afterPoll_;
};

}  // namespace v5::requests
