#pragma once
// The port of the activity log: where the core writes its errors and events, and the
// date and time format its lines carry.

#include <chrono>
#include <string>

namespace v5::ports {

// The persistent list of errors and events that every long operation reports to.
class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    virtual void add(const std::string& title, const std::string& description) = 0;
};

// Date and time as the log shows them ("dd/mm/yyyy hh:mm:ss", local time). Callers also
// use it for the titles made of the current date and time.
std::string logTimeText(std::chrono::system_clock::time_point when);

// logTimeText of this moment.
std::string nowText();

}  // namespace v5::ports
