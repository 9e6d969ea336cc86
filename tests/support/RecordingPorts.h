#pragma once

#include "ports/Ports.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace v5::test {

using ports::ActivityLog;
using ports::HelpLine;
using ports::ListeningDisplay;
using ports::listeningText;
using ports::MessageDialogs;
using ports::Ports;
using ports::ProgressOutput;
using ports::QuickHelp;
using ports::UpdateCounters;
using ports::UpdateCountersRelay;

// One call made on a port: which port ("log", "progress", "dialogs", "listening",
// "counters"), which operation, and its arguments as text.
struct RecordedCall {
    std::string port;
    std::string operation;
    std::vector<std::string> arguments;

    bool operator==(const RecordedCall&) const = default;
    // "port.operation(arg1|arg2)", for readable expectations and failure messages.
    std::string text() const;
};

// All ports in one object for tests: records every call in order and answers questions
// from a script.
class RecordingPorts : public ActivityLog,
                       public ProgressOutput,
                       public MessageDialogs,
                       public ListeningDisplay,
                       public UpdateCounters {
public:
    Ports ports() { return {*this, *this, *this, *this, *this}; }

    // Answers for ConfirmarProceso, used in order; when none is left, the fallback answer.
    void queueConfirmation(bool answer) { confirmations_.push_back(answer); }
    void setFallbackConfirmation(bool answer) { fallbackConfirmation_ = answer; }
    // What AvisoError returns (true: closed with "&Aceptar").
    void setAvisoErrorAnswer(bool answer) { avisoErrorAnswer_ = answer; }
    // Runs inside every pump() (a test can act "while the window processes events").
    void setOnPump(std::function<void()> onPump) { onPump_ = std::move(onPump); }

    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::vector<RecordedCall> callsOf(const std::string& port) const;
    std::vector<std::string> texts() const;  // every call's text()
    void clearCalls() { calls_.clear(); }
    std::size_t unusedConfirmations() const { return confirmations_.size(); }

    // Current state, as a screen would show it.
    const std::string& label() const { return label_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    bool barVisible() const { return barVisible_; }
    bool listening() const { return listening_; }

    void add(const std::string& title, const std::string& description) override;
    void setLabel(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void setBarVisible(bool visible) override;
    void pump() override;
    void showMessage(const std::string& text) override;
    bool AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) override;
    bool ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje, const std::string& CaptionBoton2,
                          const std::string& CaptionBoton1) override;
    void showQuickHelp(const QuickHelp& help) override;
    void MostrarEscucha(bool on) override;
    void setRegAct(const std::string& name, long long count) override;

private:
    void record(std::string port, std::string operation, std::vector<std::string> arguments = {});

    std::vector<RecordedCall> calls_;
    std::mutex mutex_;  // the service's workers log from their own threads
    std::deque<bool> confirmations_;
    bool fallbackConfirmation_ = false;
    bool avisoErrorAnswer_ = true;
    std::function<void()> onPump_;
    std::string label_;
    int maximum_ = 100;
    int position_ = 0;
    bool barVisible_ = false;
    bool listening_ = false;
};

}  // namespace v5::test
