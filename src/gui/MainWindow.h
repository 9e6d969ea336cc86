#pragma once

#include <QMainWindow>

class QLabel;

namespace v5::gui {

// The main window: hosts the working screens one at a time.
class TFormPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormPrincipal(QWidget* parent = nullptr);

private:
    QLabel* caption_;
};

}  // namespace v5::gui
