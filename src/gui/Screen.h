#pragma once
// A working screen of the main window (update, configuration, iGes), and what it may ask of
// the window that hosts it. A screen is created on first use inside the window's form
// container and destroyed when it closes (IrAtras); while one is shown the request timer,
// the reload alarm and the listening display are off, and they come back when it closes.
// One file per screen under src/gui/, each a Screen subclass made by the window.

#include <QWidget>

#include <functional>

#include "gui/QtPorts.h"
#include "operations/Server.h"

namespace v5::gui {

class Screen;

// The main window as a screen sees it.
class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    virtual operations::Server& server() = 0;
    virtual GuiPorts& guiPorts() = 0;  // dialogs, the window's progress label and bar, counters
    virtual ports::Ports ports() = 0;  // the same, with the activity log
    // Closes the screen (destroyed later, once its own handlers have returned) and shows the
    // previous one if any; listening comes back on when no screen remains.
    virtual void IrAtras(Screen* screen) = 0;
    virtual void VerFicheroLog() = 0;
};

class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(ScreenHost& host, QWidget* parent = nullptr) : QWidget(parent), host_(host) {}

    // True while the screen runs something that must not be interrupted: the window then
    // refuses to close it or open another, and to end the program.
    virtual bool busy() const { return false; }

protected:
    ScreenHost& host() { return host_; }

private:
    ScreenHost& host_;
};

// The screens the window's buttons open ("ACTUALIZAR", "CONFIGURAR", the iGes button), and
// how each is made: main() gives the window one factory per kind, so that a screen's class
// is known only where it is built and tests can open a screen on its own host.
enum class ScreenKind { Update, Configuration, Iges };
using ScreenFactory = std::function<Screen*(ScreenHost& host, QWidget* parent)>;

}  // namespace v5::gui
