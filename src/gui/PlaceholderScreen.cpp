/*
 * Builds a Screen that shows a title, a note that it is not available yet and a close button.
 * placeholderFactory wraps it in a ScreenFactory, so the window can create and host one per screen
 * kind like any other screen.
 */
#include "gui/PlaceholderScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace v5::gui {

PlaceholderScreen::PlaceholderScreen(ScreenHost& host, const QString& title, QWidget* parent) : Screen(host, parent) {
    setObjectName(QStringLiteral("PantallaProvisional"));
    auto* layout = new QVBoxLayout(this);
    auto* titulo = new QLabel(title, this);
    titulo->setObjectName(QStringLiteral("LabelTitulo"));
    titulo->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #1f3c88;"));
    auto* nota = new QLabel(QStringLiteral("Esta pantalla todavía no está disponible."), this);
    nota->setObjectName(QStringLiteral("LabelNota"));
    nota->setWordWrap(true);
    layout->addWidget(titulo);
    layout->addWidget(nota);
    layout->addStretch();
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    cerrar->setObjectName(QStringLiteral("BotonCerrar"));
    botones->addWidget(cerrar);
    layout->addLayout(botones);
    // Closing goes through the host's IrAtras, like any screen, so the window removes it and
    // brings listening back.
    connect(cerrar, &QPushButton::clicked, this, [this] { this->host().IrAtras(this); });
}

ScreenFactory placeholderFactory(const QString& title) {
    // The title is captured by value, so the factory keeps it after the caller's string is gone.
    return [title](ScreenHost& host, QWidget* parent) -> Screen* { return new PlaceholderScreen(host, title, parent); };
}

}  // namespace v5::gui
