#pragma once
// The program's own message windows: the notice dialog, the two-button question and the
// quick help window. QtMessageDialogs (QtPorts.h) shows them for the core.

#include <QDialog>
#include <QString>

#include "ports/MessageDialogs.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace v5::gui {

// Texts arrive with Windows line breaks; Qt wants bare line feeds.
QString textoPantalla(const std::string& text);

// The notice: a picture, a word-wrapped text, "&Aceptar" and "&Cancelar".
class TFormDialogoAvisoNew : public QDialog {
    Q_OBJECT
public:
    explicit TFormDialogoAvisoNew(QWidget* parent = nullptr);

    // The caption "  " + MensajeCorto; the text two tab lines, then MensajeLargo.
    void setMensaje(const std::string& MensajeCorto, const std::string& MensajeLargo);

    QString MensajeCaption;
    QString MensajeTexto;

private:
    QLabel* texto_;
};

// The question: the text in a read-only area, the confirm and cancel buttons at the bottom
// right. Esc and the close box cancel.
class TFormDialogoAviso : public QDialog {
    Q_OBJECT
public:
    explicit TFormDialogoAviso(QWidget* parent = nullptr);

    // An empty cancel caption hides the cancel button; the confirm button takes its place.
    void setPregunta(const std::string& Titulo, const std::string& Mensaje, const std::string& CaptionBoton2,
                     const std::string& CaptionBoton1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextEdit* MemoMensaje;
    QPushButton* BotonAceptar;
    QPushButton* BotonCancelar;
};

// The quick help window: a grey title panel, the help text on pale yellow, "Cerrar".
class TFormAyudaRapida : public QDialog {
    Q_OBJECT
public:
    explicit TFormAyudaRapida(QWidget* parent = nullptr);

    void setAyuda(const ports::QuickHelp& help);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* PanelTitulo;
    QTextEdit* TextoAyuda;
};

}  // namespace v5::gui
