#pragma once
// What the main window drives on its own thread: the request poll on a timer, the periodic
// reload on an alarm, and the per-agent figures its dashboard shows. No Qt here, so that the
// request service plugs in without knowing about widgets, and tests plug in a stand-in.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "requests/AgentStatus.h"
#include "session/Agentes.h"

namespace v5::gui {

using TimePoint = std::chrono::system_clock::time_point;

class ServiceDriver {
public:
    virtual ~ServiceDriver() = default;

    // The session's company and agent list are the window's again: after sign-in and after
    // every company change, once the list is loaded. Preferences are read and the alarm
    // armed here.
    virtual void sesionCargada() = 0;

    // Seconds between two polls; 0 or less: no polling.
    virtual int intervalSeconds() const = 0;
    // When the periodic reload is due next; nothing while the alarm is off. Asked on every
    // tick of the window's clock; reload() moves it on (or switches it off).
    virtual std::optional<TimePoint> nextAlarm() const = 0;
    // The alarm off until the agent list is loaded again (a working screen was opened).
    virtual void alarmOff() = 0;
    // When the last periodic reload ended; nothing before the first.
    virtual std::optional<TimePoint> lastReload() const = 0;

    // One request poll / one periodic reload. They may let events run (the window stays
    // live) but must not be re-entered. False leaves listening off afterwards (a handler
    // that stops the service silently).
    virtual bool poll() = 0;
    virtual bool reload() = 0;
    // The periodic reload at once, asked for by the operator; the alarm keeps its time.
    virtual bool reloadNow() = 0;
    // True once after a poll in which orders stayed pending with errors not seen before:
    // the operator is to read the activity log.
    virtual bool takeLogToShow() { return false; }

    // True while work started elsewhere (a screen's load) is running.
    virtual bool busy() const = 0;

    // The dashboard's figures, one per agent; read after every poll and reload.
    virtual std::vector<requests::AgentStatus> agentStatus() = 0;
    // The iGes cycle's figures, shown beside the agents; nothing while its PC program is not installed.
    virtual std::optional<requests::IgesStatus> igesStatus() { return std::nullopt; }

    // False while another process runs the request service of this program folder: its
    // activity log is then not this window's to empty.
    virtual bool ownsService() { return true; }
};

// Until the request service is plugged in: polls nothing, never reloads, and reports each
// agent of the list with no figures.
class IdleServiceDriver : public ServiceDriver {
public:
    explicit IdleServiceDriver(const session::ListaAgentes& lista) : lista_(lista) {}

    void sesionCargada() override {}
    int intervalSeconds() const override { return lista_.general.ActualizarCada_Segundos; }
    std::optional<TimePoint> nextAlarm() const override { return std::nullopt; }
    void alarmOff() override {}
    std::optional<TimePoint> lastReload() const override { return std::nullopt; }
    bool poll() override { return true; }
    bool reload() override { return true; }
    bool reloadNow() override { return true; }
    bool busy() const override { return false; }
    std::vector<requests::AgentStatus> agentStatus() override;

private:
    const session::ListaAgentes& lista_;
};

}  // namespace v5::gui
