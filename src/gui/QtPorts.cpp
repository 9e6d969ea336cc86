/*
 * Implements the desktop ports: dialogs centred on a parent window, a throttled progress output,
 * the listening display and the counter labels. Progress setters store a value and call changed,
 * which paints at once or arms a single-shot timer for the rest of the repaint interval. flush
 * paints and resets that state. pump runs events at most once per pump interval. Widgets are held
 * by QPointer, so a destroyed one reads as null and is skipped.
 */
#include "gui/QtPorts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <time.h>

#include <algorithm>

#include "gui/Dialogs.h"
#include "gui/Version.h"

namespace v5::gui {

// ---- messages --------------------------------------------------------------------------

QWidget* QtMessageDialogs::parentWindow() const {
    // The parent is used only while visible; otherwise the open modal dialog, so the message
    // stacks above it, then the active window, which may be null.
    if (parent_ && parent_->isVisible()) return parent_;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void QtMessageDialogs::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kNombrePrograma), textoPantalla(text), QMessageBox::Ok,
                    parentWindow());
    box.setObjectName(QStringLiteral("MensajeSimple"));
    box.exec();
}

bool QtMessageDialogs::AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) {
    TFormDialogoAvisoNew dialog(parentWindow());
    dialog.setMensaje(MensajeCorto, MensajeLargo);
    bool accepted = dialog.exec() == QDialog::Accepted;
    // Beeps after the dialog closes, whichever button was pressed.
    QApplication::beep();
    return accepted;
}

bool QtMessageDialogs::ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje,
                                        const std::string& CaptionBoton2, const std::string& CaptionBoton1) {
    TFormDialogoAviso dialog(parentWindow());
    dialog.setPregunta(Titulo, Mensaje, CaptionBoton2, CaptionBoton1);
    return dialog.exec() == QDialog::Accepted;
}

void QtMessageDialogs::showQuickHelp(const ports::QuickHelp& help) {
    TFormAyudaRapida dialog(parentWindow());
    dialog.setAyuda(help);
    dialog.exec();
}

// ---- progress --------------------------------------------------------------------------

namespace {

// Loaders report every row: the coarse clock costs a few nanoseconds and its resolution
// (a few milliseconds) is well below the intervals.
std::chrono::milliseconds coarseNow() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    // Example: 5 s and 123456789 ns give 5000 + 123 = 5123 ms; the sub-millisecond part is
    // truncated.
    return std::chrono::milliseconds(static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

std::chrono::milliseconds elapsedSince(std::chrono::milliseconds then) {
    return coarseNow() - then;
}

}  // namespace

QtProgressOutput::QtProgressOutput(std::chrono::milliseconds repaintInterval, std::chrono::milliseconds pumpInterval)
    : repaintInterval_(repaintInterval), pumpInterval_(pumpInterval) {
    // Both clocks start now, so a change made within the first interval arms the timer instead of
    // painting.
    lastRepaint_ = lastPump_ = coarseNow();
    pending_.setSingleShot(true);
    QObject::connect(&pending_, &QTimer::timeout, [this] { flush(); });
}

void QtProgressOutput::attach(QLabel* label, QProgressBar* bar) {
    label_ = label;
    bar_ = bar;
    // Attaching paints the text at once and records it as shown; flush then brings the bar up to
    // date.
    if (label_) label_->setText(textoPantalla(text_));
    shownText_ = text_;
    flush();
}

QLabel* QtProgressOutput::label() const {
    return label_;
}

QProgressBar* QtProgressOutput::bar() const {
    return bar_;
}

void QtProgressOutput::setLabel(const std::string& text) {
    // An unchanged value returns early, so repeated reports neither mark the output dirty nor arm
    // the timer.
    if (text == text_) return;
    text_ = text;
    changed();
}

void QtProgressOutput::setMaximum(int maximum) {
    if (maximum == maximum_) return;
    maximum_ = maximum;
    changed();
}

void QtProgressOutput::setPosition(int position) {
    if (position == position_) return;
    position_ = position;
    changed();
}

void QtProgressOutput::setBarVisible(bool visible) {
    // No equality check here, unlike the other setters, so every call paints.
    barVisible_ = visible;
    // Showing or hiding marks the start or end of a load: always at once.
    flush();
}

void QtProgressOutput::changed() {
    dirty_ = true;
    // While the timer is armed, only the dirty mark is set; the timer's flush paints the latest
    // values.
    if (pendingArmed_) return;  // the timer paints it
    auto waited = elapsedSince(lastRepaint_);
    if (waited >= repaintInterval_)
        flush();
    else {
        // Example: with a 100 ms interval and the last repaint 30 ms ago, the timer fires in 70
        // ms.
        pending_.start(static_cast<int>((repaintInterval_ - waited).count()));
        pendingArmed_ = true;
    }
}

void QtProgressOutput::flush() {
    // Stops the timer, so a flush forced by setBarVisible or pump does not paint a second time
    // when it would have fired.
    pending_.stop();
    pendingArmed_ = false;
    dirty_ = false;
    lastRepaint_ = coarseNow();
    ++repaints_;
    // The text is compared with what is shown, so an unchanged text costs no setText.
    if (label_ && text_ != shownText_) {
        label_->setText(textoPantalla(text_));
        shownText_ = text_;
    }
    if (bar_) {
        if (bar_->maximum() != maximum_) bar_->setMaximum(maximum_);
        // The maximum is set first so the clamp uses it. Example: maximum 100 and position 120
        // show 100.
        bar_->setValue(std::clamp(position_, bar_->minimum(), bar_->maximum()));
        bar_->setVisible(barVisible_);
    }
}

void QtProgressOutput::pump() {
    const auto now = coarseNow();
    // Calls closer together than the pump interval return without running events. Example: 20 ms.
    if (now - lastPump_ < pumpInterval_) return;
    // Only a change already overdue is painted here; a newer one is left to the timer.
    if (dirty_ && now - lastRepaint_ >= repaintInterval_) flush();
    QCoreApplication::processEvents();
    // The time is taken after processEvents, so the next interval starts once the events have run.
    lastPump_ = coarseNow();
}

// ---- listening -------------------------------------------------------------------------

void QtListeningDisplay::attach(QLabel* LabelProcesoActivo, QLabel* ImagenEscucha) {
    label_ = LabelProcesoActivo;
    picture_ = ImagenEscucha;
    show();
}

void QtListeningDisplay::MostrarEscucha(bool on) {
    on_ = on;
    show();
    // Runs pending events so the new state appears before the caller's work goes on.
    QCoreApplication::processEvents();
}

void QtListeningDisplay::show() {
    if (label_) {
        label_->setText(QString::fromStdString(ports::listeningText(on_)));
        label_->setStyleSheet(on_ ? QStringLiteral("color: #008000; font-weight: bold;")
                                  : QStringLiteral("color: #ff0000; font-weight: bold;"));
    }
    // The picture is visible only while listening is off.
    if (picture_) picture_->setVisible(!on_);
}

// ---- counters --------------------------------------------------------------------------

void CounterLabels::setRegAct(const std::string& name, long long count) {
    if (!root_) return;
    // findChild searches the whole tree under the root; a count with no matching label is dropped.
    if (auto* label = root_->findChild<QLabel*>(QStringLiteral("LabelRegAct_") + QString::fromStdString(name)))
        label->setText(QString::number(count));
}

}  // namespace v5::gui
