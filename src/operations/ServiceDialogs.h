#pragma once
// The message port between the core and the operator's own. While the request service works
// unattended (the window's timer and alarm, `serve`), a message becomes an activity-log line,
// once per change, instead of a box that would hold the poll of every agent until someone
// clicks; boxes stay for what an operator started by hand.

#include <set>
#include <string>

#include "ports/ActivityLog.h"
#include "ports/MessageDialogs.h"

namespace v5::operations {

class ServiceDialogs : public ports::MessageDialogs {
public:
    ServiceDialogs(ports::MessageDialogs& operatorDialogs, ports::ActivityLog& log)
        : operator_(operatorDialogs), log_(log) {}

    // Unattended for its lifetime: one round of the service's work (a poll, a reload). A
    // message repeated from the round before is not logged again.
    class Unattended {
    public:
        explicit Unattended(ServiceDialogs& d);
        ~Unattended();
        Unattended(const Unattended&) = delete;
        Unattended& operator=(const Unattended&) = delete;

    private:
        ServiceDialogs& d_;
        bool before_;
    };

    bool unattended() const override { return unattended_; }

    void showMessage(const std::string& text) override;
    // Unattended, nothing is confirmed: false.
    bool AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) override;
    bool ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje, const std::string& CaptionBoton2,
                          const std::string& CaptionBoton1) override;
    void showQuickHelp(const ports::QuickHelp& help) override;

private:
    void logOnce(const std::string& text);

    ports::MessageDialogs& operator_;
    ports::ActivityLog& log_;
    bool unattended_ = false;
    std::set<std::string> thisRound_, lastRound_;  // messages logged, or repeated, per round
};

}  // namespace v5::operations
