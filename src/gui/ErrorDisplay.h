#pragma once
// The default error display: an error that no handler caught is logged and shown in a
// message box, and the program goes on.

#include <QApplication>

#include <functional>
#include <string>

#include "ports/ActivityLog.h"
#include "ports/MessageDialogs.h"

namespace v5::gui {

void mostrarErrorGeneral(ports::ActivityLog& log, ports::MessageDialogs& dialogs, const std::string& message);

// Runs the work; what it throws goes to the default error display. False when it threw.
bool guarded(ports::ActivityLog& log, ports::MessageDialogs& dialogs, const std::function<void()>& work);

// The application object of the program and of its window tests: its name and version,
// Qt's own texts in Spanish, and an exception that escapes an event handler reaches onError
// instead of ending the program. No display name is set: Qt would append it to every
// window's caption.
class GuiApplication : public QApplication {
public:
    GuiApplication(int& argc, char** argv);
    void setOnError(std::function<void(const std::string&)> onError) { onError_ = std::move(onError); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const std::string&)> onError_;
};

}  // namespace v5::gui
