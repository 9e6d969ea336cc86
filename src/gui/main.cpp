#include <QApplication>

#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    v5::gui::TFormPrincipal window;
    window.show();
    return app.exec();
}
