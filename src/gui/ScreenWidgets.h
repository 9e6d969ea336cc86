#pragma once
// Widgets the working screens share: the heading, the hidden "Ver Fichero LOG" link, the close button
// and the framed count labels of their panels.

#include <QString>

class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace v5::gui {

// The screen's caption (its window title) as its heading.
QLabel* screenTitle(QWidget* screen);
// The link to the activity log, hidden as the screens keep it; `filter` receives its clicks.
QLabel* logLinkLabel(QWidget* parent, QObject* filter);
// "Cerrar" with its picture.
QPushButton* closeScreenButton(QWidget* parent);
// A framed count, right-aligned.
QLabel* countLabel(const QString& name, const QString& text, int minimumWidth, QWidget* parent);

}  // namespace v5::gui
