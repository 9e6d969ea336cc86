/*
 * Sends exceptions to a log line and a message box instead of ending the program. guarded wraps
 * one piece of work, and GuiApplication::notify catches what escapes any event handler and passes
 * its text to the callback set through setOnError.
 */
#include "gui/ErrorDisplay.h"

#include <chrono>
#include <exception>

#include "gui/Translations.h"

namespace v5::gui {

namespace {
const char* const kErrorDesconocido = "Error desconocido";
}

void mostrarErrorGeneral(ports::ActivityLog& log, ports::MessageDialogs& dialogs, const std::string& message) {
    log.add(ports::nowText() + "   Error General: ", message);
    dialogs.showMessage(message);
}

// True only when the work returned normally. Exceptions not derived from std::exception are
// reported with a fixed text.
bool guarded(ports::ActivityLog& log, ports::MessageDialogs& dialogs, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        mostrarErrorGeneral(log, dialogs, e.what());
    } catch (...) {
        mostrarErrorGeneral(log, dialogs, kErrorDesconocido);
    }
    return false;
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("vendalta5-server"));
    setApplicationVersion(QStringLiteral(V5_VERSION));
    installSpanishTranslations(*this);
}

// With no callback set, a caught exception is dropped silently; returning false reports the event
// as not handled.
bool GuiApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (onError_) onError_(e.what());
    } catch (...) {
        if (onError_) onError_(kErrorDesconocido);
    }
    return false;
}

}  // namespace v5::gui
