#pragma once
// The main window's seam filled by the request service: the window's timer polls, its
// alarm clock reloads, and its dashboard shows the service's per-agent figures.

#include <ctime>
#include <utility>

#include "gui/ServiceDriver.h"
#include "operations/Locks.h"
#include "operations/Server.h"
#include "platform/FileLock.h"
#include "requests/IgesService.h"
#include "requests/RequestService.h"
#include "requests/Scheduler.h"

namespace v5::gui {

class RequestServiceDriver : public ServiceDriver {
public:
    explicit RequestServiceDriver(operations::Server& server)
        : server_(server), service_(server), scheduler_(service_), iges_(server),
          serviceLock_(operations::serviceLockPath(server.locks.folder())) {
        scheduler_.setAfterPoll([this](std::chrono::seconds interval) { iges_.Procesar_iGes(interval); });
    }

    void sesionCargada() override;
    int intervalSeconds() const override { return scheduler_.pollSeconds(); }
    std::optional<TimePoint> nextAlarm() const override;
    void alarmOff() override { scheduler_.disarmAlarm(); }
    std::optional<TimePoint> lastReload() const override { return lastReload_; }
    bool poll() override;
    bool reload() override;
    bool reloadNow() override;
    bool takeLogToShow() override { return std::exchange(logToShow_, false); }
    bool busy() const override { return service_.busy() || iges_.busy(); }
    std::vector<requests::AgentStatus> agentStatus() override;
    std::optional<requests::IgesStatus> igesStatus() override;

    requests::RequestService& service() { return service_; }

    // One request service per program folder: while another process runs it (`serve`, a
    // second window), this window neither polls nor reloads.
    bool ownsService() override;

private:
    operations::Server& server_;
    requests::RequestService service_;
    requests::Scheduler scheduler_;
    requests::IgesService iges_;  // after each poll
    platform::FileLock serviceLock_;
    std::optional<TimePoint> lastReload_;
    bool logToShow_ = false;
};

}  // namespace v5::gui
