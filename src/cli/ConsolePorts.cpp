/*
 * Implements the operator ports on a console: a progress line redrawn in place on a terminal,
 * dialogs that print and give a fixed confirmation answer, and a listening state printed when it
 * changes. The progress line is redrawn with carriage return and erase-line, at most once per
 * interval unless its visibility changes. Dialogs and listening call a before-output hook, set by
 * the ConsolePorts constructor to clear that line, so their text never lands on a partly drawn
 * bar. Off a terminal no progress is written.
 */
#include "cli/ConsolePorts.h"

#include <unistd.h>
#include <algorithm>
#include <ostream>

namespace v5::cli {

namespace {

constexpr int barWidth = 30;
constexpr std::size_t labelWidth = 50;

// Cuts at a character boundary: a UTF-8 continuation byte never starts the cut.
std::string cutToWidth(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only bytes that start a character are counted; when the count reaches width, the cut
        // falls before that byte. With width 2 on "añb", the bytes of a and ñ come first and b at
        // byte 3 is the third start, so "añ" is kept.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == width) return text.substr(0, i);
    }
    return text;
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::ostream& out, bool terminal, Clock clock, std::chrono::milliseconds interval)
    : out_(out), terminal_(terminal),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), interval_(interval) {}

bool ConsoleProgress::stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void ConsoleProgress::setLabel(const std::string& text) {
    label_ = text;
    draw(false);
}

void ConsoleProgress::setMaximum(int maximum) {
    maximum_ = maximum;
    draw(false);
}

void ConsoleProgress::setPosition(int position) {
    position_ = position;
    draw(false);
}

void ConsoleProgress::setBarVisible(bool visible) {
    // A change of visibility forces a redraw past the throttle, so the bar appears or vanishes at
    // once.
    bool changed = visible != barVisible_;
    barVisible_ = visible;
    draw(changed);
}

void ConsoleProgress::pump() {
    if (terminal_) out_.flush();
}

void ConsoleProgress::clearLine() {
    // lineShown_ keeps escape codes from being written when nothing is on the line.
    if (terminal_ && lineShown_) {
        out_ << "\r\x1b[K" << std::flush;
        lineShown_ = false;
    }
}

void ConsoleProgress::draw(bool force) {
    if (!terminal_) return;
    auto now = clock_();
    // The first draw always happens; later ones wait a full interval since the last, unless
    // forced.
    if (!force && drawnOnce_ && now - lastDraw_ < interval_) return;
    lastDraw_ = now;
    drawnOnce_ = true;

    std::string line = cutToWidth(label_, labelWidth);
    if (barVisible_) {
        // Position is clamped to 0..maximum and widened before multiplying, so 5 of 20 fills
        // 5*30/20 = 7 cells; a maximum of 0 or less leaves the bar empty. The numbers printed
        // after the bar are not clamped.
        int filled =
            maximum_ > 0
                ? static_cast<int>(static_cast<long long>(std::clamp(position_, 0, maximum_)) * barWidth / maximum_)
                : 0;
        if (!line.empty()) line += ' ';
        line += '[' + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] " +
                std::to_string(position_) + '/' + std::to_string(maximum_);
    }
    out_ << "\r\x1b[K" << line << std::flush;
    // An empty line leaves nothing to clear later.
    lineShown_ = !line.empty();
}

ConsoleDialogs::ConsoleDialogs(std::ostream& out, bool confirmAnswer) : out_(out), confirmAnswer_(confirmAnswer) {}

void ConsoleDialogs::before() {
    if (beforeOutput_) beforeOutput_();
}

void ConsoleDialogs::showMessage(const std::string& text) {
    before();
    out_ << text << '\n' << std::flush;
}

bool ConsoleDialogs::AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) {
    before();
    out_ << "Aviso: " << MensajeCorto << '\n';
    if (!MensajeLargo.empty()) out_ << MensajeLargo << '\n';
    out_ << std::flush;
    // Always reports the warning as shown.
    return true;
}

bool ConsoleDialogs::ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje,
                                      const std::string& CaptionBoton2, const std::string& CaptionBoton1) {
    before();
    out_ << Titulo << '\n'
         << Mensaje << '\n'
         << "-> " << (confirmAnswer_ ? CaptionBoton1 : CaptionBoton2) << '\n'
         << std::flush;
    return confirmAnswer_;
}

void ConsoleDialogs::showQuickHelp(const QuickHelp& help) {
    before();
    out_ << help.title << '\n';
    for (const auto& line : help.lines) out_ << line.text << '\n';
    out_ << std::flush;
}

void ConsoleListening::MostrarEscucha(bool on) {
    int state = on ? 1 : 0;
    // Only a change is printed, so repeated calls with the same state write nothing.
    if (state == state_) return;
    state_ = state;
    if (beforeOutput_) beforeOutput_();
    out_ << listeningText(on) << '\n' << std::flush;
}

ConsolePorts::ConsolePorts(ActivityLog& log, std::ostream& out, bool terminal)
    : progress(out, terminal), dialogs(out), listening(out), log_(log) {
    dialogs.setBeforeOutput([this] { progress.clearLine(); });
    listening.setBeforeOutput([this] { progress.clearLine(); });
}

}  // namespace v5::cli
