#include "gui/MainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace v5::gui {

TFormPrincipal::TFormPrincipal(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Vendalta5 Server"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    caption_ = new QLabel(QStringLiteral("Cargar Base de Datos"), central);
    caption_->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption_);
    layout->addStretch();
    setCentralWidget(central);
    resize(900, 600);
}

}  // namespace v5::gui
