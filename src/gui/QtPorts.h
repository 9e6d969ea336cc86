#pragma once
// The ports the core reaches the operator through, as the desktop program shows them:
// message windows, the progress label and bar, the listening display, the update counters.
// The port objects exist before the main window (the session needs them to be built) and
// are attached to its widgets once it has made them.

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <string>

#include "ports/Ports.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace v5::gui {

class QtMessageDialogs : public ports::MessageDialogs {
public:
    // The window the dialogs are centred on; without one, the active window.
    void setParentWindow(QWidget* window) { parent_ = window; }

    void showMessage(const std::string& text) override;
    bool AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) override;
    bool ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje, const std::string& CaptionBoton2,
                          const std::string& CaptionBoton1) override;
    void showQuickHelp(const ports::QuickHelp& help) override;

private:
    QWidget* parentWindow() const;
    QPointer<QWidget> parent_;
};

// The information label and the progress bar. Loaders report every row; the widgets are
// repainted at most once per repaint interval and events run at most once per pump
// interval, so that a large load spends almost nothing on its progress. The last values
// always reach the screen (a timer paints what a burst left behind).
class QtProgressOutput : public ports::ProgressOutput {
public:
    explicit QtProgressOutput(std::chrono::milliseconds repaintInterval = std::chrono::milliseconds(100),
                              std::chrono::milliseconds pumpInterval = std::chrono::milliseconds(20));

    void attach(QLabel* label, QProgressBar* bar);
    // What it is attached to, so that a screen can lend it its own widgets for a while.
    QLabel* label() const;
    QProgressBar* bar() const;

    void setLabel(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void setBarVisible(bool visible) override;
    void pump() override;

    // Brings the widgets up to date now.
    void flush();
    long long repaints() const { return repaints_; }

private:
    void changed();

    QPointer<QLabel> label_;
    QPointer<QProgressBar> bar_;
    std::string text_;
    std::string shownText_;
    int maximum_ = 100;
    int position_ = 0;
    bool barVisible_ = false;
    bool dirty_ = false;
    bool pendingArmed_ = false;
    long long repaints_ = 0;
    std::chrono::milliseconds repaintInterval_;
    std::chrono::milliseconds pumpInterval_;
    std::chrono::milliseconds lastRepaint_{};
    std::chrono::milliseconds lastPump_{};
    QTimer pending_;
};

// "¡¡ Escucha ACTIVADA !!" in green with the "not listening" picture hidden, or
// "¡¡ Escucha DESACTIVADA !!" in red with the picture shown.
class QtListeningDisplay : public ports::ListeningDisplay {
public:
    void attach(QLabel* LabelProcesoActivo, QLabel* ImagenEscucha);
    void MostrarEscucha(bool on) override;
    bool listening() const { return on_; }

private:
    void show();

    QPointer<QLabel> label_;
    QPointer<QLabel> picture_;
    bool on_ = false;
};

// The "Reg. Act." labels of a screen: the count named "Empresas" goes to the label
// LabelRegAct_Empresas under the root widget.
class CounterLabels : public ports::UpdateCounters {
public:
    explicit CounterLabels(QWidget* root) : root_(root) {}
    void setRegAct(const std::string& name, long long count) override;

private:
    QPointer<QWidget> root_;
};

// The desktop program's ports; the activity log is the caller's.
struct GuiPorts {
    QtMessageDialogs dialogs;
    QtProgressOutput progress;
    QtListeningDisplay listening;
    ports::UpdateCountersRelay counters;  // the update screen attaches its labels

    ports::Ports ports(ports::ActivityLog& log) { return {log, progress, dialogs, listening, counters}; }
};

}  // namespace v5::gui
