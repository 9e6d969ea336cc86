/*
 * Builds the small widgets each working screen adds to its layout. Each one is created with the
 * given parent, which Qt makes its owner, and is handed back for the caller to place.
 */
#include "gui/ScreenWidgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace v5::gui {

QLabel* screenTitle(QWidget* screen) {
    // The heading copies the caption once; a later change of the window title does not reach it.
    auto* title = new QLabel(screen->windowTitle(), screen);
    title->setObjectName(QStringLiteral("LabelTitulo"));
    title->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #1f3c88;"));
    return title;
}

QLabel* logLinkLabel(QWidget* parent, QObject* filter) {
    auto* link = new QLabel(QStringLiteral("Ver Fichero LOG"), parent);
    link->setObjectName(QStringLiteral("Label1"));
    link->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    link->setCursor(Qt::PointingHandCursor);
    // Clicks reach the caller only through the filter object, which must react to the label's
    // mouse events itself.
    link->installEventFilter(filter);
    link->hide();
    return link;
}

QPushButton* closeScreenButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Cerrar"), parent);
    button->setObjectName(QStringLiteral("BotonCerrar"));
    // The icon comes from the parent's style, so `parent` must not be null here.
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DialogCloseButton));
    return button;
}

QLabel* countLabel(const QString& name, const QString& text, int minimumWidth, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(minimumWidth);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

}  // namespace v5::gui
