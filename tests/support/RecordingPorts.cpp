/*
 * Records each port call as a RecordedCall holding its port name, operation and arguments as text,
 * in call order. The state setters first store the value that the getters report and then record
 * the call. The dialog calls answer from the scripted values: AvisoError returns a fixed answer,
 * and ConfirmarProceso takes queued answers first and then the fallback. record() appends under
 * the mutex, while callsOf() and texts() copy from the same list.
 */
#include "RecordingPorts.h"

namespace v5::test {

std::string RecordedCall::text() const {
    std::string t = port + "." + operation + "(";
    // Arguments are joined with "|", so port "log", operation "add" and arguments {"A","B"} give
    // "log.add(A|B)", and a call without arguments gives "progress.pump()".
    for (std::size_t i = 0; i < arguments.size(); ++i) t += (i ? "|" : "") + arguments[i];
    return t + ")";
}

void RecordingPorts::record(std::string port, std::string operation, std::vector<std::string> arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(port), std::move(operation), std::move(arguments)});
}

std::vector<RecordedCall> RecordingPorts::callsOf(const std::string& port) const {
    std::vector<RecordedCall> result;
    for (const auto& c : calls_)
        if (c.port == port) result.push_back(c);
    return result;
}

std::vector<std::string> RecordingPorts::texts() const {
    std::vector<std::string> result;
    for (const auto& c : calls_) result.push_back(c.text());
    return result;
}

void RecordingPorts::add(const std::string& title, const std::string& description) {
    record("log", "add", {title, description});
}

void RecordingPorts::setLabel(const std::string& text) {
    label_ = text;
    record("progress", "setLabel", {text});
}

void RecordingPorts::setMaximum(int maximum) {
    maximum_ = maximum;
    record("progress", "setMaximum", {std::to_string(maximum)});
}

void RecordingPorts::setPosition(int position) {
    position_ = position;
    record("progress", "setPosition", {std::to_string(position)});
}

void RecordingPorts::setBarVisible(bool visible) {
    barVisible_ = visible;
    record("progress", "setBarVisible", {visible ? "1" : "0"});
}

void RecordingPorts::pump() {
    record("progress", "pump");
    // The call is recorded before the hook runs, so anything the hook records comes after this
    // pump in the list.
    if (onPump_) onPump_();
}

void RecordingPorts::showMessage(const std::string& text) {
    record("dialogs", "showMessage", {text});
}

bool RecordingPorts::AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) {
    record("dialogs", "AvisoError", {MensajeCorto, MensajeLargo});
    return avisoErrorAnswer_;
}

bool RecordingPorts::ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje,
                                      const std::string& CaptionBoton2, const std::string& CaptionBoton1) {
    // Queued answers are used first in, first out; when the queue is empty, every later call gets
    // the fallback, which starts as false.
    bool answer = fallbackConfirmation_;
    if (!confirmations_.empty()) {
        answer = confirmations_.front();
        confirmations_.pop_front();
    }
    // The answer given is kept as a fifth argument, "1" or "0", so expectations can see what each
    // confirmation returned.
    record("dialogs", "ConfirmarProceso", {Titulo, Mensaje, CaptionBoton2, CaptionBoton1, answer ? "1" : "0"});
    return answer;
}

void RecordingPorts::showQuickHelp(const QuickHelp& help) {
    std::vector<std::string> arguments = {help.windowCaption, help.title};
    // Only each help line's text is recorded, after the window caption and the title.
    for (const auto& line : help.lines) arguments.push_back(line.text);
    record("dialogs", "showQuickHelp", std::move(arguments));
}

void RecordingPorts::MostrarEscucha(bool on) {
    listening_ = on;
    record("listening", "MostrarEscucha", {on ? "1" : "0"});
}

void RecordingPorts::setRegAct(const std::string& name, long long count) {
    record("counters", "setRegAct", {name, std::to_string(count)});
}

}  // namespace v5::test
