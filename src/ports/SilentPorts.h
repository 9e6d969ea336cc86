#pragma once
// Ports with nobody behind them: nothing shown, nobody asked (each question takes the answer
// an unattended run takes). A worker's extra session and the benchmarks use them beside an
// activity log of their own choosing.

#include <string>

#include "ports/ListeningDisplay.h"
#include "ports/MessageDialogs.h"
#include "ports/ProgressOutput.h"
#include "ports/UpdateCounters.h"

namespace v5::ports {

class SilentPorts : public ProgressOutput, public MessageDialogs, public ListeningDisplay, public UpdateCounters {
public:
    void setLabel(const std::string&) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void pump() override {}
    void showMessage(const std::string&) override {}
    bool AvisoError(const std::string&, const std::string&) override { return true; }
    bool ConfirmarProceso(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void showQuickHelp(const QuickHelp&) override {}
    bool unattended() const override { return true; }
    void MostrarEscucha(bool) override {}
    void setRegAct(const std::string&, long long) override {}
};

}  // namespace v5::ports
