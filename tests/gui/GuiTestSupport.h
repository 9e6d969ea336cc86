#pragma once
// What the window tests share: screenshots named after the test, answering modal windows
// from inside their own event loop, and a program folder of their own.

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>

#include "TestEnv.h"
#include "gui/ErrorDisplay.h"
#include "platform/SecretProtection.h"

namespace v5::test {

// Saves what the widget shows as <build>/tests/gui/screenshots/<test>[_<state>].png.
inline void shot(QWidget* widget, const QString& state = {}) {
    QDir().mkpath(QStringLiteral(V5_GUI_SHOTS_DIR));
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* tag = QTest::currentDataTag(); tag && *tag) name += QChar('_') + QString::fromUtf8(tag);
    if (!state.isEmpty()) name += QChar('_') + state;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    widget->grab().save(QStringLiteral(V5_GUI_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

// Runs `act` once a modal window of type T is up, from inside that window's own event
// loop (the code that opened it is blocked in exec()). A window still open half a minute
// after `act` is closed, so that a failing test ends instead of hanging.
template <class T>
void whenModal(std::function<void(T*)> act, bool* seen = nullptr) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen] {
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (seen) *seen = true;
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w);  // best effort: the checks that follow tell
        QPointer<T> guard(w);
        QTimer::singleShot(30000, qApp, [guard] {
            if (guard && guard->isVisible()) guard->close();
        });
        act(w);
    });
    timer->start(10);
}

// A program folder (settings file, log, manual) and a key file of the test's own.
class ProgramHome {
public:
    ProgramHome() = default;
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    platform::SecretProtection protection() const { return platform::SecretProtection(dir_ / "key" / "secret.key"); }

private:
    TempDir dir_;
};

}  // namespace v5::test

// The main of a window test: the program's own application object (Qt's texts in Spanish),
// otherwise as QTEST_MAIN.
#define V5_GUI_TEST_MAIN(TestObject)             \
    int main(int argc, char** argv) {            \
        v5::gui::GuiApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                           \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }
