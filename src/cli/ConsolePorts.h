#pragma once

#include "ports/Ports.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

namespace v5::cli {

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

// Progress for the command line: a one-line bar redrawn in place, only on a terminal (a
// script's log gets nothing), at most once per interval so long loads stay cheap.
class ConsoleProgress : public ProgressOutput {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ConsoleProgress(std::ostream& out, bool terminal, Clock clock = {},
                    std::chrono::milliseconds interval = std::chrono::milliseconds(100));

    static bool stderrIsTerminal();

    void setLabel(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void setBarVisible(bool visible) override;
    void pump() override;

    // Wipes the progress line so that a message can be written on a clean line.
    void clearLine();

private:
    void draw(bool force);

    std::ostream& out_;
    bool terminal_;
    Clock clock_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawnOnce_ = false;
    bool lineShown_ = false;
    std::string label_;
    int maximum_ = 100;
    int position_ = 0;
    bool barVisible_ = false;
};

// Messages for the command line. Nobody can answer, so a question gets the answer the
// caller set beforehand (no by default) and the output says which one was taken.
class ConsoleDialogs : public MessageDialogs {
public:
    explicit ConsoleDialogs(std::ostream& out, bool confirmAnswer = false);

    void setConfirmAnswer(bool answer) { confirmAnswer_ = answer; }
    // Runs before each message (clears a progress line).
    void setBeforeOutput(std::function<void()> hook) { beforeOutput_ = std::move(hook); }

    void showMessage(const std::string& text) override;
    bool AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) override;
    bool ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje, const std::string& CaptionBoton2,
                          const std::string& CaptionBoton1) override;
    void showQuickHelp(const QuickHelp& help) override;

private:
    void before();

    std::ostream& out_;
    bool confirmAnswer_;
    std::function<void()> beforeOutput_;
};

// Writes the listening text when the state changes (the request service switches it off
// and on around every poll; repeating it would flood the output).
class ConsoleListening : public ListeningDisplay {
public:
    explicit ConsoleListening(std::ostream& out) : out_(out) {}
    void setBeforeOutput(std::function<void()> hook) { beforeOutput_ = std::move(hook); }
    void MostrarEscucha(bool on) override;
    bool listening() const { return state_ == 1; }

private:
    std::ostream& out_;
    int state_ = -1;  // unknown until the first call
    std::function<void()> beforeOutput_;
};

// The command line's set of ports over one output stream (normally stderr); the activity
// log is the caller's (normally the log file).
class ConsolePorts {
public:
    ConsolePorts(ActivityLog& log, std::ostream& out, bool terminal);

    ConsoleProgress progress;
    ConsoleDialogs dialogs;
    ConsoleListening listening;
    UpdateCountersRelay counters;

    Ports ports() { return {log_, progress, dialogs, listening, counters}; }

private:
    ActivityLog& log_;
};

}  // namespace v5::cli
