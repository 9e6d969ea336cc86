#pragma once
// The port of the update screen's record counters, and the relay the loaders write them
// through whether or not a screen is open.

#include <string>

namespace v5::ports {

// The "Reg. Act." counts of the update screen, one per data set, named by the label's
// suffix (LabelRegAct_Empresas is "Empresas").
class UpdateCounters {
public:
    virtual ~UpdateCounters() = default;
    virtual void setRegAct(const std::string& name, long long count) = 0;
};

// What the loaders hold: passes counts on to the update screen while one is attached, and
// drops them otherwise (a load started by the request service with no screen open).
class UpdateCountersRelay : public UpdateCounters {
public:
    void attach(UpdateCounters* screen) { screen_ = screen; }
    void detach() { screen_ = nullptr; }
    bool attached() const { return screen_ != nullptr; }

    void setRegAct(const std::string& name, long long count) override {
        if (screen_) screen_->setRegAct(name, count);
    }

private:
    UpdateCounters* screen_ = nullptr;
};

}  // namespace v5::ports
