#pragma once
// What a screen button opens until its screen is built: a note that the screen is not
// available yet and a button that closes it, so that the window hosts it like any other.

#include <QString>

#include "gui/Screen.h"

namespace v5::gui {

class PlaceholderScreen : public Screen {
    Q_OBJECT
public:
    PlaceholderScreen(ScreenHost& host, const QString& title, QWidget* parent = nullptr);
};

// A factory of placeholders titled `title`.
ScreenFactory placeholderFactory(const QString& title);

}  // namespace v5::gui
